#pragma once

#include <string>
#include <vector>

#include "platform/folder_listing.hpp"

namespace vantrel::platform {

// The rest of a listing read into memory when it gives back its system handle
// (Listing::release), served in the same order with the same final step.
class StoredEntries {
  public:
    // Takes every step `read_next` gives up to the end or a read failure.
    template <typename ReadNext>
    void take_rest(ReadNext&& read_next) {
        for (;;) {
            ListedEntry entry;
            const ListStep step = read_next(entry);
            if (step == ListStep::end || step == ListStep::read_failed) {
                final_step_ = step;
                return;
            }
            Stored stored;
            stored.step = step;
            if (step == ListStep::entry) {
                stored.name.assign(entry.name);
                stored.info = entry.info;
            }
            stored_.push_back(std::move(stored));
        }
    }

    ListStep next(ListedEntry& out) {
        if (position_ == stored_.size()) return final_step_;
        const Stored& stored = stored_[position_++];
        if (stored.step == ListStep::entry) {
            out.name = stored.name;
            out.info = stored.info;
        }
        return stored.step;
    }

  private:
    struct Stored {
        ListStep step = ListStep::entry;
        std::string name;
        Metadata info;
    };

    std::vector<Stored> stored_;
    std::size_t position_ = 0;
    ListStep final_step_ = ListStep::end;
};

}  // namespace vantrel::platform

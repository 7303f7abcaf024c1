#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/folder_listing.hpp"

namespace vantrel::testing {

// The system's listings, with a hook that runs right before each sub-folder
// is opened.
class HookedSystemSource : public platform::ListingSource {
  public:
    std::expected<platform::Metadata, std::string> root_metadata(std::string_view path) override {
        return system_.root_metadata(path);
    }
    std::expected<std::unique_ptr<platform::Listing>, platform::ListingError> open(
        std::string_view path) override {
        return system_.open(path);
    }
    std::expected<std::unique_ptr<platform::Listing>, platform::ListingError> open_child(
        platform::Listing& parent, std::string_view name) final {
        before_open_child(name);
        return system_.open_child(parent, name);
    }

  protected:
    virtual void before_open_child(std::string_view name) = 0;

  private:
    platform::SystemListingSource system_;
};

}  // namespace vantrel::testing

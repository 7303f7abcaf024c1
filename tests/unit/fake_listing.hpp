#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/folder_listing.hpp"

// An in-memory folder tree behind the listing interface, where a test can make
// a folder impossible to open, a listing fail at its next entry, or an entry's
// metadata unreadable: things a walk running as root cannot be shown otherwise.
// Walks list ahead on it from several threads only when a test allows it
// (`shared`), so the tests that watch which folders a walk opens see the
// one-thread walk; its records are kept under a lock, and the tree itself is
// only read.
namespace vantrel::testing {

struct FakeNode {
    std::string name;
    platform::EntryKind kind = platform::EntryKind::file;
    std::uint64_t size = 0;
    std::vector<FakeNode> children;  // listing order
    bool open_fails = false;
    // Opening it fails as when the process has no descriptor left (EMFILE).
    bool open_lacks_resources = false;
    // Opening it throws std::bad_alloc, as an allocation that fails would.
    bool open_throws = false;
    // The listing fails when it is asked for the entry at this index.
    std::optional<std::size_t> read_fails_at;
    // Indexes whose metadata cannot be read.
    std::set<std::size_t> entry_errors;
    // A folder that is listed as a folder but has been swapped for a link to a
    // folder before it is opened: it cannot be opened as a child nor removed.
    bool swapped_for_link = false;
    // A link that points at a folder: file removal refuses it.
    bool link_to_folder = false;
    // File removal refuses this entry (a file in use).
    bool removal_fails = false;
    // Set when a removal through a listing took the entry away; it is not
    // listed any more.
    bool removed = false;

    FakeNode& add(FakeNode child) {
        children.push_back(std::move(child));
        return children.back();
    }
};

inline FakeNode fake_file(std::string name, std::uint64_t size = 0) {
    FakeNode node;
    node.name = std::move(name);
    node.size = size;
    return node;
}
inline FakeNode fake_folder(std::string name, std::vector<FakeNode> children = {}) {
    FakeNode node;
    node.name = std::move(name);
    node.kind = platform::EntryKind::folder;
    node.children = std::move(children);
    return node;
}
inline FakeNode fake_link(std::string name) {
    FakeNode node;
    node.name = std::move(name);
    node.kind = platform::EntryKind::link;
    return node;
}

class FakeListingSource final : public platform::ListingSource {
  public:
    FakeListingSource(std::string root_path, FakeNode root) {
        add_root(std::move(root_path), std::move(root));
    }

    // Another tree, reached through its own root path.
    void add_root(std::string root_path, FakeNode root) {
        roots_.insert_or_assign(std::move(root_path), std::move(root));
    }

    // The tree of a root, as removals left it.
    const FakeNode& root(const std::string& root_path) const { return roots_.at(root_path); }

    std::expected<platform::Metadata, std::string> root_metadata(std::string_view path) override {
        const auto found = roots_.find(std::string(path));
        if (found == roots_.end()) return std::unexpected("no such root");
        return platform::Metadata{found->second.kind, found->second.size, {}};
    }

    std::expected<std::unique_ptr<platform::Listing>, platform::ListingError> open(
        std::string_view path) override {
        const auto found = roots_.find(std::string(path));
        if (found == roots_.end()) return std::unexpected("no such root");
        return open_node(found->second);
    }

    std::expected<std::unique_ptr<platform::Listing>, platform::ListingError> open_child(
        platform::Listing& parent, std::string_view name) override {
        FakeNode* child = static_cast<FakeListing&>(parent).child(name);
        // Like openat with O_NOFOLLOW: only a real folder opens.
        if (child != nullptr && child->kind == platform::EntryKind::folder &&
            !child->swapped_for_link) {
            return open_node(*child);
        }
        return std::unexpected("no such folder");
    }

    bool shared_by_threads() const override { return shared; }

    bool shared = false;
    // Work each entry costs, as a system call would, so that threads listing
    // ahead have something to overtake.
    int spin_per_entry = 0;
    std::vector<std::string> opened;   // names of the folders opened, in order
    std::vector<std::string> removed;  // names removed through a listing, in order
    int holding = 0;                   // listings open and not released
    int most_holding = 0;
    int releases = 0;
    std::set<std::thread::id> readers;  // the threads that read entries
    std::set<std::thread::id> throwers;  // the threads whose open threw

  private:
    class FakeListing final : public platform::Listing {
      public:
        FakeListing(FakeNode& node, FakeListingSource& source) : node_(node), source_(source) {
            std::lock_guard lock(source_.records_);
            ++source_.holding;
            if (source_.holding > source_.most_holding) source_.most_holding = source_.holding;
        }
        ~FakeListing() override {
            std::lock_guard lock(source_.records_);
            if (!released_) --source_.holding;
        }

        platform::ListStep next(platform::ListedEntry& out) override {
            if (index_ == 0) {
                std::lock_guard lock(source_.records_);
                source_.readers.insert(std::this_thread::get_id());
            }
            for (int spin = 0; spin < source_.spin_per_entry; ++spin) spun_ = spin;
            if (node_.read_fails_at && *node_.read_fails_at == index_) {
                return platform::ListStep::read_failed;
            }
            while (index_ < node_.children.size() && node_.children[index_].removed) ++index_;
            if (index_ == node_.children.size()) return platform::ListStep::end;
            const std::size_t at = index_++;
            if (node_.entry_errors.count(at) != 0) return platform::ListStep::entry_error;
            const FakeNode& child = node_.children[at];
            out.name = child.name;
            out.info = {child.kind, child.size, {static_cast<std::int64_t>(at), 0}};
            return platform::ListStep::entry;
        }

        void release() override {
            if (released_) return;
            released_ = true;
            std::lock_guard lock(source_.records_);
            --source_.holding;
            ++source_.releases;
        }

        std::expected<void, platform::ListingError> remove_file(std::string_view name) override {
            FakeNode* child = this->child(name);
            if (child == nullptr) return std::unexpected("No such file or directory");
            const bool folder_like = child->kind == platform::EntryKind::folder ||
                                     child->link_to_folder || child->swapped_for_link;
            if (folder_like) return std::unexpected("Is a directory");
            if (child->removal_fails) return std::unexpected("Permission denied");
            return take(*child);
        }

        std::expected<void, platform::ListingError> remove_empty_folder(
            std::string_view name) override {
            FakeNode* child = this->child(name);
            if (child == nullptr) return std::unexpected("No such file or directory");
            if (child->kind != platform::EntryKind::folder || child->swapped_for_link) {
                return std::unexpected("Not a directory");
            }
            for (const FakeNode& inner : child->children) {
                if (!inner.removed) return std::unexpected("Directory not empty");
            }
            return take(*child);
        }

        // The entry `name` still in this folder, or null.
        FakeNode* child(std::string_view name) {
            for (FakeNode& child : node_.children) {
                if (child.name == name && !child.removed) return &child;
            }
            return nullptr;
        }

      private:
        std::expected<void, platform::ListingError> take(FakeNode& child) {
            child.removed = true;
            source_.removed.push_back(child.name);
            return {};
        }

        FakeNode& node_;
        FakeListingSource& source_;
        std::size_t index_ = 0;
        bool released_ = false;
        volatile int spun_ = 0;
    };

    std::expected<std::unique_ptr<platform::Listing>, platform::ListingError> open_node(
        FakeNode& node) {
        {
            std::lock_guard lock(records_);
            opened.push_back(node.name);
            if (node.open_throws) {
                throwers.insert(std::this_thread::get_id());
                throw std::bad_alloc();
            }
        }
        if (node.open_fails) return std::unexpected("cannot open");
        if (node.open_lacks_resources) {
            return std::unexpected(platform::ListingError("Too many open files", true));
        }
        return std::make_unique<FakeListing>(node, *this);
    }

    std::map<std::string, FakeNode> roots_;  // nodes keep their addresses
    std::mutex records_;
};

}  // namespace vantrel::testing

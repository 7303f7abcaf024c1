#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/folder_listing.hpp"

// An in-memory folder tree behind the listing interface, where a test can make
// a folder impossible to open, a listing fail at its next entry, or an entry's
// metadata unreadable: things a walk running as root cannot be shown otherwise.
namespace vantrel::testing {

struct FakeNode {
    std::string name;
    platform::EntryKind kind = platform::EntryKind::file;
    std::uint64_t size = 0;
    std::vector<FakeNode> children;  // listing order
    bool open_fails = false;
    // The listing fails when it is asked for the entry at this index.
    std::optional<std::size_t> read_fails_at;
    // Indexes whose metadata cannot be read.
    std::set<std::size_t> entry_errors;

    FakeNode& add(FakeNode child) {
        children.push_back(std::move(child));
        return children.back();
    }
};

inline FakeNode fake_file(std::string name, std::uint64_t size = 0) {
    return FakeNode{std::move(name), platform::EntryKind::file, size, {}, false, {}, {}};
}
inline FakeNode fake_folder(std::string name, std::vector<FakeNode> children = {}) {
    return FakeNode{
        std::move(name), platform::EntryKind::folder, 0, std::move(children), false, {}, {}};
}
inline FakeNode fake_link(std::string name) {
    return FakeNode{std::move(name), platform::EntryKind::link, 0, {}, false, {}, {}};
}

class FakeListingSource final : public platform::ListingSource {
  public:
    FakeListingSource(std::string root_path, FakeNode root)
        : root_path_(std::move(root_path)), root_(std::move(root)) {}

    std::expected<platform::Metadata, std::string> root_metadata(std::string_view path) override {
        if (path != root_path_) return std::unexpected("no such root");
        return platform::Metadata{root_.kind, root_.size, {}};
    }

    std::expected<std::unique_ptr<platform::Listing>, std::string> open(
        std::string_view path) override {
        if (path != root_path_) return std::unexpected("no such root");
        return open_node(root_);
    }

    std::expected<std::unique_ptr<platform::Listing>, std::string> open_child(
        platform::Listing& parent, std::string_view name) override {
        const FakeNode& folder = static_cast<FakeListing&>(parent).node();
        for (const FakeNode& child : folder.children) {
            // Like openat with O_NOFOLLOW: only a real folder opens.
            if (child.name == name && child.kind == platform::EntryKind::folder) {
                return open_node(child);
            }
        }
        return std::unexpected("no such folder");
    }

    std::vector<std::string> opened;  // names of the folders opened, in order
    int holding = 0;                  // listings open and not released
    int most_holding = 0;
    int releases = 0;

  private:
    class FakeListing final : public platform::Listing {
      public:
        FakeListing(const FakeNode& node, FakeListingSource& source)
            : node_(node), source_(source) {
            ++source_.holding;
            if (source_.holding > source_.most_holding) source_.most_holding = source_.holding;
        }
        ~FakeListing() override {
            if (!released_) --source_.holding;
        }

        platform::ListStep next(platform::ListedEntry& out) override {
            if (node_.read_fails_at && *node_.read_fails_at == index_) {
                return platform::ListStep::read_failed;
            }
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
            --source_.holding;
            ++source_.releases;
        }

        const FakeNode& node() const { return node_; }

      private:
        const FakeNode& node_;
        FakeListingSource& source_;
        std::size_t index_ = 0;
        bool released_ = false;
    };

    std::expected<std::unique_ptr<platform::Listing>, std::string> open_node(const FakeNode& node) {
        opened.push_back(node.name);
        if (node.open_fails) return std::unexpected("cannot open");
        return std::make_unique<FakeListing>(node, *this);
    }

    std::string root_path_;
    FakeNode root_;
};

}  // namespace vantrel::testing

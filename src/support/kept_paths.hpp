#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/chunked_list.hpp"
#include "support/json_writer.hpp"
#include "support/text_arena.hpp"

// Path texts that records of a walk keep, each folder's part kept once for
// every record below it, as the walk itself holds each open level's name once.
// A record in a chain 100,000 folders deep costs its name and two pointers,
// not the 100,000 names before it.
namespace vantrel::support {

// What one folder adds to its parent's path text (the separator and its name;
// the whole text for a walk's root), and the part before it.
struct PathPart {
    const PathPart* parent = nullptr;
    std::string_view text;
    std::uint32_t count = 1;  // the parts from the root to this one
};

// A kept path: its folder's parts, then the text the record adds to them.
class KeptPath {
  public:
    KeptPath() = default;
    KeptPath(const PathPart* folder, std::string_view rest) : folder_(folder), rest_(rest) {}

    // The pieces of the text in order, root first.
    std::vector<std::string_view> pieces() const;
    // The whole text.
    std::string text() const;
    explicit operator std::string() const { return text(); }

    friend bool operator==(const KeptPath& path, std::string_view text) {
        return path.text() == text;
    }
    friend std::ostream& operator<<(std::ostream& out, const KeptPath& path) {
        return out << path.text();
    }

  private:
    const PathPart* folder_ = nullptr;
    std::string_view rest_;
};

// The folders of walks as they are listed, and the paths kept below them. The
// parts of a folder are made only when a record below it is kept, so folders
// without records cost nothing beyond the walk's own open levels. What it
// hands out stays valid as long as it lives, moves included.
class PathKeeper {
  public:
    // A folder that a walk begins to list: `depth` 0 is a walk's root (which
    // starts a new walk), and `text` is the folder's whole path text, which
    // extends the text of the open folder one level up.
    void begin_folder(std::uint32_t depth, std::string_view text);

    // The path `folder_text` followed by `rest`, for an entry of the folder
    // begun last at `folder_depth` whose text is `folder_text`.
    KeptPath keep(std::uint32_t folder_depth, std::string_view folder_text, std::string_view rest);

  private:
    struct OpenFolder {
        std::size_t text_end;
        const PathPart* part;  // null until a record below it is kept
    };

    const PathPart* add_part(const PathPart* parent, std::string_view text);

    std::vector<OpenFolder> open_;  // the walk's open folders, root first
    ChunkedList<PathPart> parts_;
    TextArena texts_;
};

}  // namespace vantrel::support

// A kept path is written as its whole text.
template <>
struct vantrel::support::JsonFormat<vantrel::support::KeptPath> {
    static void write(JsonOut& out, const KeptPath& path);
};

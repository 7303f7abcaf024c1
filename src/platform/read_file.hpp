#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "platform/sys_error.hpp"

namespace vantrel::platform {

// A regular file opened for reading by position, so its content can be sent
// piece by piece (and from the start again) without ever being held whole.
class RegularFile {
  public:
    // Opens what `path` names (links followed) for reading. The open never
    // blocks, and only a regular file is kept: a folder fails with the system's
    // own text (POSIX "Is a directory (os error 21)", Windows access denied),
    // anything else (a FIFO, a device, a socket) with the "not supported" text
    // of the system. The size is that of the opened file itself. Other errors
    // are the system error text ("<message> (os error N)"), or
    // kNulInPathMessage.
    static std::expected<RegularFile, std::string> open(std::string_view path);

    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    // The length when it was opened.
    std::uint64_t size() const { return size_; }

    // Reads up to `out.size()` bytes at `offset`: the count, which is 0 only at
    // or past the file's current end, or the system error text. Safe to call
    // from one thread at a time; the file's own position is not used.
    std::expected<std::size_t, std::string> read_at(std::uint64_t offset,
                                                    std::span<char> out) const;

  private:
    // The system's own handle: a descriptor on POSIX, a HANDLE on Windows;
    // -1 (which is also INVALID_HANDLE_VALUE) holds nothing.
    using Native = std::intptr_t;
    static constexpr Native kNone = -1;

    RegularFile(Native native, std::uint64_t size) : native_(native), size_(size) {}
    // The backend's part: the open once the path is known to hold no NUL, and the close.
    static std::expected<RegularFile, std::string> open_native(std::string_view path);
    static void close_native(Native native);

    Native native_ = kNone;
    std::uint64_t size_ = 0;
};

// The online check's size limit and its message: a longer file fails with this
// text followed by the limit and " bytes".
inline constexpr std::string_view kFileTooLargeMessage =
    "the file is too large to hold in memory: the limit is ";

}  // namespace vantrel::platform

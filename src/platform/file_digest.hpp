#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace vantrel::platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

// The SHA-256 digest (FIPS 180-4) of the whole content of the file that `path`
// names (links followed), when that file is a regular file holding fewer than
// `size_limit` bytes; nothing otherwise, and nothing when it cannot be opened or
// read, or when the path holds a NUL character.
//
// Safe on any path a walk can meet, even while others change what it names:
// the path is looked up once, and what it leads to is judged on the handle
// that lookup gave, never by the path again, so a pipe or a device put in a
// file's place between a walk's listing and the digest is refused and never
// read. Anything that is not a regular file (a folder, a pipe, a device, a
// socket) is refused before its content is opened, no open blocks, and at
// most `size_limit` bytes are read whatever the file claims or does while it
// is read, so a growing file cannot hold the call. The content is streamed
// through the hash, never held whole in memory.
//
// POSIX: open with O_PATH (which finds the file without opening its content:
// a pipe's writer or a device sees nothing), fstat on that descriptor, then
// the very file found opened for reading through /proc/self/fd (O_NONBLOCK,
// O_NOCTTY) and checked to be the same device and inode; OpenSSL's EVP
// interface. Windows: the path is opened first without following a link
// (FILE_FLAG_OPEN_REPARSE_POINT) and with no right to read, judged on that
// handle (GetFileType, GetFileInformationByHandle), and read through a second
// handle of the same file (ReOpenFile); a link is followed only after that,
// by one open checked the same way before anything is read. BCrypt; a file
// whose data is not on the disk (offline, or a cloud placeholder that would
// be downloaded) gives nothing.
std::optional<Sha256Digest> sha256_of_regular_file(std::string_view path, std::uint64_t size_limit);

// The points where a test changes what the path names: right before the path
// is looked up, and once what it named has been judged a regular file, before
// its content is opened.
struct DigestSteps {
    std::function<void()> before_lookup;
    std::function<void()> before_read;
};
std::optional<Sha256Digest> sha256_of_regular_file(std::string_view path, std::uint64_t size_limit,
                                                   const DigestSteps& steps);

}  // namespace vantrel::platform

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vantrel::platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

// The SHA-256 digest (FIPS 180-4) of the whole content of the file that `path`
// names (links followed), when that file is a regular file holding fewer than
// `size_limit` bytes; nothing otherwise, and nothing when it cannot be opened or
// read, or when the path holds a NUL character.
//
// Safe on any path a walk can meet: anything that is not a regular file (a
// folder, a pipe, a device, a socket) is refused before it is opened, the open
// itself never blocks, and at most `size_limit` bytes are read whatever the file
// claims or does while it is read, so a growing file cannot hold the call. The
// content is streamed through the hash, never held whole in memory.
//
// POSIX: stat, open with O_NONBLOCK, fstat again, read, OpenSSL's EVP
// interface. Windows: BCrypt; a file whose data is not on the disk (offline,
// or a cloud placeholder that would be downloaded) gives nothing, unopened.
std::optional<Sha256Digest> sha256_of_regular_file(std::string_view path, std::uint64_t size_limit);

}  // namespace vantrel::platform

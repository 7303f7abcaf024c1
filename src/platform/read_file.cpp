/*
 * Holds RegularFile's shared logic: paths holding a NUL are rejected before the backend's
 * open_native runs. Moves leave the source holding kNone, so each native handle is closed exactly
 * once, by its last owner.
 */
#include "platform/read_file.hpp"

#include <utility>

namespace vantrel::platform {

std::expected<RegularFile, std::string> RegularFile::open(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) {
        return std::unexpected(std::string(kNulInPathMessage));
    }
    return open_native(path);
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : native_(std::exchange(other.native_, kNone)), size_(other.size_) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    if (this != &other) {
        // Closes the current handle before taking over the other's, so it does not leak.
        if (native_ != kNone) close_native(native_);
        native_ = std::exchange(other.native_, kNone);
        size_ = other.size_;
    }
    return *this;
}

RegularFile::~RegularFile() {
    if (native_ != kNone) close_native(native_);
}

}  // namespace vantrel::platform

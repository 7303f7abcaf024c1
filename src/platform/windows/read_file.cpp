#include "platform/read_file.hpp"

#include <windows.h>

#include "platform/windows/open_file.hpp"

namespace vantrel::platform {
namespace {

std::string too_large(std::uint64_t max_bytes) {
    return std::string(kFileTooLargeMessage) + std::to_string(max_bytes) + " bytes";
}

std::string error_text(DWORD code) {
    return system_error_text(static_cast<int>(code));
}

}  // namespace

std::expected<std::string, std::string> read_whole_file(std::string_view path,
                                                        std::uint64_t max_bytes) {
    if (path.find('\0') != std::string_view::npos) {
        return std::unexpected(std::string(kNulInPathMessage));
    }
    auto file = windows::open_disk_file_for_reading(path);
    if (!file) return std::unexpected(error_text(file.error()));
    if (file->size > max_bytes) return std::unexpected(too_large(max_bytes));

    std::string content;
    content.reserve(static_cast<std::size_t>(file->size));
    char chunk[64 * 1024];
    for (;;) {
        auto got = windows::read_some(file->handle.get(), chunk, sizeof chunk);
        if (!got) return std::unexpected(error_text(got.error()));
        if (*got == 0) break;
        if (content.size() + *got > max_bytes) return std::unexpected(too_large(max_bytes));
        content.append(chunk, *got);
    }
    return content;
}

}  // namespace vantrel::platform

#include "platform/read_file.hpp"

#include <sys/stat.h>

#include "platform/posix/open_file.hpp"
#include "platform/sys_error.hpp"

namespace vantrel::platform {
namespace {

std::string too_large(std::uint64_t max_bytes) {
    return std::string(kFileTooLargeMessage) + std::to_string(max_bytes) + " bytes";
}

}  // namespace

std::expected<std::string, std::string> read_whole_file(std::string_view path,
                                                        std::uint64_t max_bytes) {
    if (path.find('\0') != std::string_view::npos) {
        return std::unexpected(std::string(kNulInPathMessage));
    }
    auto file = posix::open_for_reading(path);
    if (!file) return std::unexpected(system_error_text(file.error()));

    const struct stat& info = file->info;
    if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > max_bytes) {
        return std::unexpected(too_large(max_bytes));
    }

    std::string content;
    if (S_ISREG(info.st_mode)) content.reserve(static_cast<std::size_t>(info.st_size));
    char chunk[64 * 1024];
    for (;;) {
        const auto got = posix::read_some(file->fd.get(), chunk, sizeof chunk);
        if (!got) return std::unexpected(system_error_text(got.error()));
        if (*got == 0) break;
        if (content.size() + *got > max_bytes) return std::unexpected(too_large(max_bytes));
        content.append(chunk, *got);
    }
    return content;
}

}  // namespace vantrel::platform

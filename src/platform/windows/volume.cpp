#include "platform/volume.hpp"

#include <windows.h>

#include "platform/windows/file_info.hpp"
#include "platform/windows/wide.hpp"

namespace vantrel::platform {
namespace {

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

bool is_drive_letter(std::string_view text) {
    return text.size() >= 2 &&
           ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')) &&
           text[1] == ':';
}

// The end of the component that starts at `from`: the next separator (only a
// back-slash when `verbatim`) or the text's end.
std::size_t component_end(std::string_view path, std::size_t from, bool verbatim) {
    std::size_t at = from;
    while (at < path.size() && !(verbatim ? path[at] == '\\' : is_separator(path[at]))) ++at;
    return at;
}

// The end of a "server\share" pair that starts at `from`.
std::size_t server_share_end(std::string_view path, std::size_t from, bool verbatim) {
    const std::size_t server = component_end(path, from, verbatim);
    if (server == path.size()) return server;
    return component_end(path, server + 1, verbatim);
}

// The length of the path's prefix: "C:", "\\server\share", "\\?\C:",
// "\\?\UNC\server\share", "\\?\name", "\\.\device"; 0 when it has none.
std::size_t prefix_length(std::string_view path) {
    if (path.starts_with("\\\\?\\")) {  // verbatim: back-slashes only
        const std::string_view rest = path.substr(4);
        if (rest.starts_with("UNC\\")) return server_share_end(path, 8, true);
        if (is_drive_letter(rest)) return 6;
        return component_end(path, 4, true);
    }
    if (path.starts_with("\\\\.\\")) return component_end(path, 4, false);
    if (path.size() > 2 && is_separator(path[0]) && is_separator(path[1]) &&
        !is_separator(path[2])) {
        return server_share_end(path, 2, false);
    }
    if (is_drive_letter(path)) return 2;
    return 0;
}

}  // namespace

std::expected<VolumeSpace, std::string> volume_space(std::string_view path) {
    // The system reads the path up to its first NUL.
    const std::wstring wide = windows::to_wide_path(path.substr(0, path.find('\0')));
    ULARGE_INTEGER available{}, total{}, free{};
    if (!::GetDiskFreeSpaceExW(wide.c_str(), &available, &total, &free)) {
        return std::unexpected(windows::last_error_text());
    }
    return VolumeSpace{total.QuadPart, free.QuadPart};
}

std::string volume_root(std::string_view path) {
    const std::string_view text = path.substr(0, path.find('\0'));
    const std::size_t length = prefix_length(text);
    if (length == 0) return "C:\\";
    return std::string(text.substr(0, length)) + "\\";
}

}  // namespace vantrel::platform

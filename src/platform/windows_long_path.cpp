#include "platform/windows_long_path.hpp"

#include <array>
#include <optional>
#include <vector>

namespace vantrel::platform {
namespace {

constexpr std::string_view kVerbatim = "\\\\?\\";
constexpr std::string_view kVerbatimUnc = "\\\\?\\UNC\\";

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool has_drive(std::string_view path) {
    return path.size() >= 2 && is_letter(path[0]) && path[1] == ':';
}

// "NUL", "con", "COM1", "CONIN$"..., optionally with the colon "CON:" allows:
// the names the system maps to a device wherever they stand.
bool is_reserved_device_name(std::string_view path) {
    if (path.ends_with(':')) path.remove_suffix(1);
    std::string name;
    for (const char c : path) name.push_back(upper(c));
    static constexpr std::array<std::string_view, 6> kFixed = {"NUL", "CON",    "PRN",
                                                               "AUX", "CONIN$", "CONOUT$"};
    for (const std::string_view fixed : kFixed) {
        if (name == fixed) return true;
    }
    return name.size() == 4 && (name.starts_with("COM") || name.starts_with("LPT")) &&
           name[3] >= '1' && name[3] <= '9';
}

// A path reduced to its anchor (the verbatim prefix with the drive or share,
// ending with a back-slash) and the components below it.
struct Anchored {
    std::string anchor;
    std::vector<std::string_view> parts;
};

// Adds the components of `text` ("/" separates too unless `verbatim`): empty
// and "." ones are dropped, ".." takes the previous one away.
void add_parts(Anchored& out, std::string_view text, bool verbatim) {
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = at;
        while (end < text.size() && !(verbatim ? text[end] == '\\' : is_separator(text[end]))) {
            ++end;
        }
        const std::string_view part = text.substr(at, end - at);
        if (part == "..") {
            if (!out.parts.empty()) out.parts.pop_back();
        } else if (!part.empty() && part != ".") {
            out.parts.push_back(part);
        }
        at = end + 1;
    }
}

// The end of the component that starts at `from`.
std::size_t component_end(std::string_view text, std::size_t from, bool verbatim) {
    while (from < text.size() && !(verbatim ? text[from] == '\\' : is_separator(text[from]))) {
        ++from;
    }
    return from;
}

// "server\share" at the start of `text`: appended to the anchor, and the rest
// of `text` after it given back. Without a server and a share there is no
// root to stand on (a name joined to "\\server" would lengthen the server's
// name), so nothing is given back.
std::optional<std::string_view> take_server_share(Anchored& out, std::string_view text,
                                                  bool verbatim) {
    const std::size_t server = component_end(text, 0, verbatim);
    if (server == 0 || server == text.size()) return std::nullopt;
    const std::size_t share = component_end(text, server + 1, verbatim);
    if (share == server + 1) return std::nullopt;
    out.anchor.append(text.substr(0, server));
    out.anchor.push_back('\\');
    out.anchor.append(text.substr(server + 1, share - server - 1));
    out.anchor.push_back('\\');
    return share < text.size() ? text.substr(share + 1) : std::string_view();
}

// A full path (drive, share, or verbatim one of those) as anchor and parts;
// nothing for any other kind.
std::optional<Anchored> anchored(std::string_view path) {
    Anchored out;
    switch (windows_path_kind(path)) {
        case WindowsPathKind::verbatim: {
            std::string_view rest = path.substr(kVerbatim.size());
            if (path.starts_with(kVerbatimUnc)) {
                out.anchor = kVerbatimUnc;
                const auto rest = take_server_share(out, path.substr(kVerbatimUnc.size()), true);
                if (!rest) return std::nullopt;
                add_parts(out, *rest, true);
            } else if (has_drive(rest) && (rest.size() == 2 || rest[2] == '\\')) {
                out.anchor = std::string(kVerbatim) + std::string(rest.substr(0, 2)) + "\\";
                add_parts(out, rest.substr(2), true);
            } else {
                return std::nullopt;
            }
            return out;
        }
        case WindowsPathKind::unc: {
            out.anchor = kVerbatimUnc;
            const auto rest = take_server_share(out, path.substr(2), false);
            if (!rest) return std::nullopt;
            add_parts(out, *rest, false);
            return out;
        }
        case WindowsPathKind::drive_absolute:
            out.anchor = std::string(kVerbatim) + std::string(path.substr(0, 2)) + "\\";
            add_parts(out, path.substr(2), false);
            return out;
        default:
            return std::nullopt;
    }
}

std::string text_of(const Anchored& path, bool trailing_separator) {
    std::string out = path.anchor;
    for (std::size_t i = 0; i < path.parts.size(); ++i) {
        if (i > 0) out.push_back('\\');
        out.append(path.parts[i]);
    }
    if (trailing_separator && !path.parts.empty()) out.push_back('\\');
    return out;
}

}  // namespace

WindowsPathKind windows_path_kind(std::string_view path) {
    if (path.empty()) return WindowsPathKind::empty;
    if (path.starts_with(kVerbatim) || path.starts_with("\\??\\")) return WindowsPathKind::verbatim;
    if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
        // "\\.\name" and "\\?\name" written with forward slashes: the device
        // namespace, which the system normalises itself.
        if (path.size() >= 4 && (path[2] == '.' || path[2] == '?') && is_separator(path[3])) {
            return WindowsPathKind::device;
        }
        if (path.size() == 3 && path[2] == '.') return WindowsPathKind::device;
        return WindowsPathKind::unc;
    }
    if (has_drive(path)) {
        return path.size() > 2 && is_separator(path[2]) ? WindowsPathKind::drive_absolute
                                                        : WindowsPathKind::drive_relative;
    }
    if (is_separator(path[0])) return WindowsPathKind::rooted;
    if (is_reserved_device_name(path)) return WindowsPathKind::device;
    return WindowsPathKind::relative;
}

std::string windows_long_path(std::string_view path, std::string_view base) {
    const bool trailing = !path.empty() && is_separator(path.back());
    switch (windows_path_kind(path)) {
        case WindowsPathKind::verbatim:
        case WindowsPathKind::device:
        case WindowsPathKind::empty:
            return std::string(path);
        case WindowsPathKind::unc:
        case WindowsPathKind::drive_absolute: {
            // A server without its share is no folder: the system's own rules.
            const std::optional<Anchored> full = anchored(path);
            return full ? text_of(*full, trailing) : std::string(path);
        }
        case WindowsPathKind::drive_relative:
        case WindowsPathKind::relative:
        case WindowsPathKind::rooted:
            break;
    }
    // Resolved against `base`; a base that is no full path leaves the path to
    // the system's own rules.
    std::optional<Anchored> full = anchored(base);
    if (!full) return std::string(path);
    switch (windows_path_kind(path)) {
        case WindowsPathKind::rooted:
            full->parts.clear();
            add_parts(*full, path, false);
            break;
        case WindowsPathKind::drive_relative:
            add_parts(*full, path.substr(2), false);
            break;
        default:
            add_parts(*full, path, false);
            break;
    }
    return text_of(*full, trailing);
}

}  // namespace vantrel::platform

#include "platform/remove_beneath.hpp"

namespace vantrel::platform {
namespace {

// What separates names in one path: '/' on POSIX; '\' and '/' on Windows,
// except in a verbatim path ("\\?\..."), which the Win32 calls pass on as it is.
struct Syntax {
    PathStyle style;
    bool verbatim;

    bool separator(char c) const {
        return c == '/' ? !verbatim : style == PathStyle::windows && c == '\\';
    }
    // Win32 path calls take "." and ".." away by the text before the system
    // sees a path; POSIX leaves ".." to the system.
    bool folds_dots() const { return style == PathStyle::windows && !verbatim; }
};

Syntax syntax_of(std::string_view path, PathStyle style) {
    return {style, style == PathStyle::windows && path.starts_with("\\\\?\\")};
}

// The position after `count` more names of `path` from `at`, each with the
// separator that ends it.
std::size_t after_names(std::string_view path, std::size_t at, int count, const Syntax& syntax) {
    for (int i = 0; i < count && at < path.size(); ++i) {
        while (at < path.size() && !syntax.separator(path[at])) ++at;
        if (at < path.size()) ++at;
    }
    return at;
}

bool is_unc_word(std::string_view text) {
    return text.size() == 3 && (text[0] | 0x20) == 'u' && (text[1] | 0x20) == 'n' &&
           (text[2] | 0x20) == 'c';
}

// The length of the root that starts `path`: what is opened by its text when
// the path does not lie in the home folder.
std::size_t root_length(std::string_view path, const Syntax& syntax) {
    const auto sep = [&](std::size_t at) { return at < path.size() && syntax.separator(path[at]); };
    if (syntax.style == PathStyle::posix) {
        std::size_t at = 0;
        while (sep(at)) ++at;
        return at;
    }
    if (sep(0) && sep(1)) {
        // "\\?\C:\", "\\.\C:\", "\\?\UNC\server\share\", "\\server\share\".
        if (path.size() >= 4 && (path[2] == '?' || path[2] == '.') && sep(3)) {
            if (is_unc_word(path.substr(4, 3)) && (path.size() == 7 || sep(7))) {
                return after_names(path, 8, 2, syntax);
            }
            return after_names(path, 4, 1, syntax);
        }
        return after_names(path, 2, 2, syntax);
    }
    if (path.size() >= 2 && path[1] == ':') return sep(2) ? 3 : 2;
    return sep(0) ? 1 : 0;
}

struct Names {
    std::vector<std::string_view> parts;
    bool climbs_out = false;  // a ".." of Windows went above the start
};

Names names_of(std::string_view rest, const Syntax& syntax) {
    Names names;
    std::size_t at = 0;
    while (at < rest.size()) {
        std::size_t end = at;
        while (end < rest.size() && !syntax.separator(rest[end])) ++end;
        const std::string_view part = rest.substr(at, end - at);
        at = end + 1;
        if (part.empty()) continue;
        if (part == "." && (syntax.style == PathStyle::posix || syntax.folds_dots())) continue;
        if (syntax.folds_dots() && part == "..") {
            if (names.parts.empty()) {
                names.climbs_out = true;
            } else {
                names.parts.pop_back();
            }
            continue;
        }
        names.parts.push_back(part);
    }
    return names;
}

// `path` starts with the home folder's text at a name boundary.
bool starts_with_home(std::string_view path, std::string_view home, const Syntax& syntax) {
    if (home.empty() || path.size() <= home.size()) return false;
    for (std::size_t i = 0; i < home.size(); ++i) {
        if (path[i] != home[i] && !(syntax.separator(path[i]) && syntax.separator(home[i]))) {
            return false;
        }
    }
    return syntax.separator(home.back()) || syntax.separator(path[home.size()]);
}

// The last name: the entry removed. A path that ends with a separator (POSIX:
// also with ".") names its last folder itself.
PathSteps finish(std::string_view path, std::string_view base, Names names, const Syntax& syntax) {
    PathSteps steps;
    steps.base = base;
    bool names_folder = !path.empty() && syntax.separator(path.back());
    if (syntax.style == PathStyle::posix && (path == "." || path.ends_with("/."))) {
        names_folder = true;
    }
    if (names_folder || names.parts.empty()) {
        steps.name = syntax.style == PathStyle::posix && !path.empty() ? "." : "";
    } else {
        steps.name = names.parts.back();
        names.parts.pop_back();
    }
    steps.folders = std::move(names.parts);
    return steps;
}

}  // namespace

PathSteps path_steps(std::string_view path, std::optional<std::string_view> home,
                     PathStyle style) {
    const Syntax syntax = syntax_of(path, style);
    if (home && starts_with_home(path, *home, syntax)) {
        Names names = names_of(path.substr(home->size()), syntax);
        if (!names.climbs_out && !names.parts.empty()) {
            return finish(path, *home, std::move(names), syntax);
        }
    }
    const std::size_t root = root_length(path, syntax);
    return finish(path, path.substr(0, root), names_of(path.substr(root), syntax), syntax);
}

std::string link_on_path_text(std::string_view folder) {
    return "the folder \"" + std::string(folder) +
           "\" of the path is a link, which deletion does not follow";
}

}  // namespace vantrel::platform

/*
 * Finds an installed Edge or Chrome from the registry app-path values and install folders gathered
 * in BrowserPlaces, checking each candidate through the injected FileExists. It also builds the
 * browser's profile folder and command line. Each browser kind holds member pointers into
 * BrowserPlaces, so a single loop walks both kinds in table order, Edge before Chrome.
 */
#include "shell/loopback/browser.hpp"

#include <array>

namespace vantrel::shell::loopback {
namespace {

struct BrowserKind {
    std::string_view name;
    // Member pointers that find_browser reads through places.*entries; the per-user list is tried
    // before the machine-wide one.
    std::vector<std::string> BrowserPlaces::*user_app_paths;
    std::vector<std::string> BrowserPlaces::*app_paths;
    // Below the install folders, in the order they are tried.
    std::string_view relative_path;
    // Install folders in the order they are tried. local_app_data is a per-user place and is
    // skipped unless the scope is any.
    std::array<std::optional<std::string> BrowserPlaces::*, 3> install_roots;
};

const std::array<BrowserKind, 2> browser_kinds{{
    {"Microsoft Edge",
     &BrowserPlaces::edge_user_app_paths,
     &BrowserPlaces::edge_app_paths,
     "Microsoft\\Edge\\Application\\msedge.exe",
     {&BrowserPlaces::program_files_x86, &BrowserPlaces::program_files,
      &BrowserPlaces::local_app_data}},
    {"Google Chrome",
     &BrowserPlaces::chrome_user_app_paths,
     &BrowserPlaces::chrome_app_paths,
     "Google\\Chrome\\Application\\chrome.exe",
     {&BrowserPlaces::program_files, &BrowserPlaces::program_files_x86,
      &BrowserPlaces::local_app_data}},
}};

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A registry path value without surrounding blanks and one pair of quotes.
std::string_view unquoted(std::string_view value) {
    while (!value.empty() && is_blank(value.front())) value.remove_prefix(1);
    while (!value.empty() && is_blank(value.back())) value.remove_suffix(1);
    // Only one enclosing pair of quotes is removed: "\"C:\b.exe\"" becomes C:\b.exe.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

// "C:\..." or "\\server\...": a path that does not depend on the working folder.
bool is_absolute_windows_path(std::string_view path) {
    // Needs a drive letter, a colon and then either kind of slash: "C:/x" passes, while "C:x",
    // which depends on that drive's current folder, does not.
    bool letter = path.size() >= 3 &&
                  ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                  path[1] == ':' && (path[2] == '\\' || path[2] == '/');
    return letter || path.starts_with("\\\\");
}

std::string join_windows(std::string_view base, std::string_view tail) {
    std::string out(base);
    // A backslash is added only when the base lacks a trailing separator, so both "C:\A" and
    // "C:\A\" joined with "B" give "C:\A\B".
    if (!out.empty() && out.back() != '\\' && out.back() != '/') out += '\\';
    out += tail;
    return out;
}

}  // namespace

std::optional<FoundBrowser> find_browser(const BrowserPlaces& places, const FileExists& exists,
                                         BrowserScope scope) {
    // Any scope other than any limits the search to machine-wide places: the per-user app-path
    // entries and the local app-data root are skipped.
    const bool per_user = scope == BrowserScope::any;
    for (const auto& kind : browser_kinds) {
        for (auto entries : {kind.user_app_paths, kind.app_paths}) {
            if (entries == kind.user_app_paths && !per_user) continue;
            for (const auto& value : places.*entries) {
                std::string path(unquoted(value));
                // Relative registry values are passed over, so a returned path never depends on
                // the working folder.
                if (is_absolute_windows_path(path) && exists(path)) {
                    return FoundBrowser{std::string(kind.name), std::move(path)};
                }
            }
        }
        for (auto root : kind.install_roots) {
            if (root == &BrowserPlaces::local_app_data && !per_user) continue;
            const auto& base = places.*root;
            if (!base || !is_absolute_windows_path(*base)) continue;
            std::string path = join_windows(*base, kind.relative_path);
            // The first existing path wins. All of a kind's registry entries are tried before its
            // folders, and Edge's folders before any of Chrome's entries.
            if (exists(path)) return FoundBrowser{std::string(kind.name), std::move(path)};
        }
    }
    return std::nullopt;
}

std::optional<std::string> browser_profile_folder(const std::optional<std::string>& local_app_data,
                                                  std::string_view identifier) {
    if (!local_app_data || !is_absolute_windows_path(*local_app_data)) return std::nullopt;
    return join_windows(join_windows(*local_app_data, identifier), "browser-profile");
}

std::vector<std::string> browser_arguments(std::string_view start_address,
                                           std::string_view profile_folder,
                                           const WindowConfig& window) {
    // The separate --user-data-dir keeps this browser instance apart from the user's own profile.
    // The window size is taken straight from the window config.
    return {
        "--app=" + std::string(start_address),
        "--window-size=" + std::to_string(window.width) + "," + std::to_string(window.height),
        "--user-data-dir=" + std::string(profile_folder),
        "--no-first-run",
        "--no-default-browser-check",
    };
}

}  // namespace vantrel::shell::loopback

#include <algorithm>
#include <array>

#include "commands/virus_scanner/parts.hpp"
#include "support/unicode.hpp"

namespace vantrel::commands::virus_scanner {
namespace {

// Developer-tool, package and program folders; compared lower-cased.
constexpr std::array<std::string_view, 16> kMarkers{
    ".trae/extensions",
    ".vscode/extensions",
    "node_modules",
    ".cargo",
    ".npm",
    ".gem",
    ".m2",
    ".gradle",
    "Library/Application Support",
    "AppData/Local/Programs",
    "Program Files",
    "/usr/local",
    "/opt",
    "typeshed",
    "site-packages",
    "dist-packages",
};

// Compared exactly as written, on the path text itself.
constexpr std::array<std::string_view, 9> kEndings{
    ".pyi", ".py", ".js", ".ts", ".json", ".md", ".txt", ".yml", ".yaml",
};

// Compared lower-cased, as parts of the file name.
constexpr std::array<std::string_view, 5> kToolNames{
    "cmd.pyi", "cmd.py", "powershell.pyi", "bash", "sh",
};

std::string lower(std::string_view text) {
    // The argument is JSON text and so valid UTF-8; anything else is read lossily.
    return support::to_lower(text);
}

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

bool contains_any(std::string_view text, auto&& needles, bool lower_needles) {
    return std::ranges::any_of(needles, [&](std::string_view needle) {
        return text.find(lower_needles ? lower(needle) : std::string(needle)) !=
               std::string_view::npos;
    });
}

}  // namespace

std::optional<std::string_view> upload_file_name(std::string_view path) {
    std::size_t start = 0;
    if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
        // "\\server\share" (also "\\?\C:" and "\\.\pipe"): two components of prefix.
        start = 2;
        for (int skipped = 0; skipped < 2 && start < path.size(); ++skipped) {
            while (start < path.size() && !is_separator(path[start])) ++start;
            while (start < path.size() && is_separator(path[start])) ++start;
        }
    } else if (path.size() >= 2 && path[1] == ':' &&
               ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z')) {
        start = 2;  // a drive
    }
    std::string_view last;
    bool found = false;
    std::size_t i = start;
    while (i < path.size()) {
        while (i < path.size() && is_separator(path[i])) ++i;
        const std::size_t begin = i;
        while (i < path.size() && !is_separator(path[i])) ++i;
        const std::string_view component = path.substr(begin, i - begin);
        if (component.empty() || component == ".") continue;
        last = component;
        found = true;
    }
    if (!found || last == "..") return std::nullopt;
    return last;
}

bool is_false_positive(std::string_view path) {
    const std::string lowered = lower(path);
    if (contains_any(lowered, kMarkers, true) &&
        std::ranges::any_of(kEndings,
                            [&](std::string_view ending) { return path.ends_with(ending); })) {
        return true;
    }
    const std::string name = lower(upload_file_name(path).value_or(""));
    return contains_any(name, kToolNames, true);
}

}  // namespace vantrel::commands::virus_scanner

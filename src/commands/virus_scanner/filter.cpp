#include <algorithm>
#include <array>

#include "commands/threat/path_name.hpp"
#include "commands/threat/tool_names.hpp"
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

std::string lower(std::string_view text) {
    // The argument is JSON text and so valid UTF-8; anything else is read lossily.
    return support::to_lower(text);
}

bool contains_any(std::string_view text, auto&& needles, bool lower_needles) {
    return std::ranges::any_of(needles, [&](std::string_view needle) {
        return text.find(lower_needles ? lower(needle) : std::string(needle)) !=
               std::string_view::npos;
    });
}

}  // namespace

bool is_false_positive(std::string_view path) {
    const std::string lowered = lower(path);
    if (contains_any(lowered, kMarkers, true) &&
        std::ranges::any_of(kEndings,
                            [&](std::string_view ending) { return path.ends_with(ending); })) {
        return true;
    }
    const std::string name =
        lower(threat::last_path_name(path, threat::SharePrefix::root).value_or(""));
    // Compared lower-cased, as parts of the file name.
    return contains_any(name, threat::kToolNames, true);
}

}  // namespace vantrel::commands::virus_scanner

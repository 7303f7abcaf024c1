/*
 * Maps each ThreatLevel to its answer text through kLevelTexts, indexed by the enum's value, and
 * back by a linear search of the same table.
 */
#include "commands/threat/threat_level.hpp"

#include <array>

namespace vantrel::commands::threat {
namespace {

// Indexed by the level's value.
constexpr std::array<std::string_view, 5> kLevelTexts{"critical", "high", "medium", "low", "safe"};

}  // namespace

std::string_view threat_level_text(ThreatLevel level) {
    return kLevelTexts[static_cast<std::size_t>(level)];
}

std::optional<ThreatLevel> threat_level_named(std::string_view text) {
    for (std::size_t i = 0; i < kLevelTexts.size(); ++i) {
        // Matching is exact and case-sensitive: "High" or " high" gives nothing.
        if (kLevelTexts[i] == text) return static_cast<ThreatLevel>(i);
    }
    return std::nullopt;
}

}  // namespace vantrel::commands::threat

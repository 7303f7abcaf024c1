#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "support/json_writer.hpp"

namespace vantrel::commands::threat {

// How grave a finding is, gravest first: the threat scan orders its records
// in this order. An answer writes a level as its text.
enum class ThreatLevel : std::uint8_t { critical, high, medium, low, safe };

// The text of a level in answers: "critical", "high", "medium", "low", "safe".
std::string_view threat_level_text(ThreatLevel level);

// The level whose text is exactly `text`; nothing for any other text.
std::optional<ThreatLevel> threat_level_named(std::string_view text);

}  // namespace vantrel::commands::threat

template <>
struct vantrel::support::JsonFormat<vantrel::commands::threat::ThreatLevel> {
    static void write(JsonOut& out, vantrel::commands::threat::ThreatLevel level) {
        write_json_string(out, vantrel::commands::threat::threat_level_text(level));
    }
};

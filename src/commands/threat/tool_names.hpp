#pragma once

#include <array>
#include <string_view>

namespace vantrel::commands::threat {

// Stems and names of ordinary tools and their type stubs, which hold words the
// threat rules look for ("cmd", "sh"); lower case.
inline constexpr std::array<std::string_view, 5> kToolNames{"cmd.pyi", "cmd.py", "powershell.pyi",
                                                            "bash", "sh"};

}  // namespace vantrel::commands::threat

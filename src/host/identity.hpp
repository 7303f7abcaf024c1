#pragma once

#include <string_view>

// The application's identifier, the name of its data folders. The shell keeps
// its window's data there, and the cleaner must know that folder to leave it
// alone, so the name lives below both.
namespace vantrel::host {

inline constexpr std::string_view app_identifier = "com.vantrel.app";

}  // namespace vantrel::host

#pragma once

#include <string_view>

#include "host/identity.hpp"

namespace vantrel::shell {

// The compiled-in identity of the application and of its one window.
struct AppConfig {
    std::string_view name = "vantrel";
    std::string_view identifier = host::app_identifier;
};

struct WindowConfig {
    std::string_view label = "main";
    std::string_view title = "Vantrel";
    std::string_view page = "index.html";
    int width = 1200;
    int height = 800;
    int min_width = 800;
    int min_height = 600;
};

inline constexpr AppConfig app_config{};
inline constexpr WindowConfig main_window_config{};

// The private origin the embedded assets are served from.
inline constexpr std::string_view asset_scheme = "vantrel";
inline constexpr std::string_view asset_host = "localhost";
inline constexpr std::string_view asset_origin = "vantrel://localhost";
// The user scripts' allow-list: every page of that origin, and nothing else.
inline constexpr std::string_view own_pages_pattern = "vantrel://localhost/*";

// The name of the page's message channel (window.webkit.messageHandlers.<name>).
inline constexpr std::string_view message_handler_name = "vantrel";

// True when `url` is a page of our own origin (served from the embedded assets):
// the private scheme's by default, or the origin the shell serves them from.
bool is_own_page(std::string_view url, std::string_view origin = asset_origin);

}  // namespace vantrel::shell

/*
 * Admits a URL only when it begins with `origin` and the origin ends there or continues with "/",
 * "?" or "#".
 */
#include "shell/app_config.hpp"

namespace vantrel::shell {

bool is_own_page(std::string_view url, std::string_view origin) {
    if (!url.starts_with(origin)) return false;
    // "vantrel://localhost" must not admit "vantrel://localhost.evil/...".
    std::string_view rest = url.substr(origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace vantrel::shell

#include "shell/app_config.hpp"

namespace vantrel::shell {

bool is_own_page(std::string_view url) {
    if (!url.starts_with(asset_origin)) return false;
    // "vantrel://localhost" must not admit "vantrel://localhost.evil/...".
    std::string_view rest = url.substr(asset_origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace vantrel::shell

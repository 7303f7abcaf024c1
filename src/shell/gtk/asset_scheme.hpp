#pragma once

#include <webkit2/webkit2.h>

#include "shell/assets.hpp"

namespace vantrel::shell::gtk {

// Serves `assets` under the scheme of app_config.hpp on `context`: a secure,
// CORS-enabled private origin, so module scripts, fetch and localStorage work.
void register_asset_scheme(WebKitWebContext* context, const AssetMap& assets);

}  // namespace vantrel::shell::gtk

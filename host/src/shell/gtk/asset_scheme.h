#pragma once

#include <webkit/webkit.h>

namespace quorvane {

// Serves the embedded page assets under quorvane://localhost/.
void register_asset_scheme(WebKitWebContext* context);

}  // namespace quorvane

#pragma once
// The app's own scheme: every request is answered by WebSetup::serve.
#include <webkit2/webkit2.h>

#include "platform/platform.hpp"

namespace dorvelle::platform::gtk {

// Registers setup.scheme on `context` as secure and CORS-enabled; `setup`
// outlives the context.
void register_scheme(WebKitWebContext* context, const WebSetup& setup);

}  // namespace dorvelle::platform::gtk

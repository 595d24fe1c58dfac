#pragma once
#include "services/settings_store.hpp"
#include "shell/bridge.hpp"

namespace dorvelle::shell {

// The settings store operations the views may call, by bare file name.
void grant_store(Bridge& bridge, services::SettingsStores& stores);

}  // namespace dorvelle::shell

#pragma once
#include "services/settings_store.hpp"
#include "shell/bridge.hpp"

namespace dorvelle::shell {

// A settings store operation, on the store its bare file name opens; a
// refused name fails the call.
void run_store(StoreRequest request, services::SettingsStores& stores, Call& call);

}  // namespace dorvelle::shell

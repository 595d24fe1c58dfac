#pragma once
#include <string_view>

namespace dorvelle::shell {

// Whether an address may go to the user's default handler: http and https
// with a proper host, mailto and tel. Parsed, not prefix-matched.
bool is_openable_address(std::string_view address);

}  // namespace dorvelle::shell

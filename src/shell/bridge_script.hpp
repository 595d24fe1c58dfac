#pragma once
#include <string>

namespace dorvelle::shell {

// The script every view gets at document start (app scheme only): it
// defines window.__dorvelle and the link-opening click rule.
std::string bridge_script(const std::string& handler_name);

}  // namespace dorvelle::shell

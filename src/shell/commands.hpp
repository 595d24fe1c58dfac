#pragma once
// The five program commands the views (and the tray menu) call.
#include <string>

#include "platform/platform.hpp"
#include "shell/configuration.hpp"

namespace dorvelle::shell {

// The computer's name tidied for display; "a computer" when the system
// cannot say.
std::string host_name(platform::Platform& platform);

// Tidies raw host name bytes (up to the first zero byte).
std::string tidy_host_name(std::string_view bytes);

// Ends the application through the orderly exit, on the loop's next turn so a
// reply can still reach the caller.
void quit(platform::Platform& platform);

// Where a new page window goes: centred across, a quarter of the free
// height down, never left of or above the work area.
platform::Position page_position(const platform::Rect& work_area, platform::Size window);

void open_page(platform::Platform& platform, const Configuration& configuration);
void close_page(platform::Platform& platform);
void set_title(platform::Platform& platform, const std::string& title);

}  // namespace dorvelle::shell

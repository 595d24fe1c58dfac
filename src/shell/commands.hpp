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

// Shows the page window, made first where there is none. A page that
// cannot be made or shown fails, and is said on stderr; open_page is for
// the callers with no one else to tell (the tray, a later start, the
// reminder).
Status try_open_page(platform::Platform& platform, const Configuration& configuration);
void open_page(platform::Platform& platform, const Configuration& configuration);
// A failure of these is said on stderr: the views do not wait on them.
void close_page(platform::Platform& platform);
void set_title(platform::Platform& platform, const std::string& title);

}  // namespace dorvelle::shell

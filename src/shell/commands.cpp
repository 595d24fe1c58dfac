/*
 * Carries out the program commands that the bridge and the app's start share: the computer's name,
 * quitting, the page window and the status item's title. Opening the page reuses the window if it
 * exists and otherwise creates, places and shows it. Only failing to create or show it fails the
 * command; trouble with restoring, placing or focusing is logged and passed over.
 */
#include "shell/commands.hpp"

#include <algorithm>

#include "platform/log.hpp"
#include "text/utf8.hpp"

namespace dorvelle::shell {

namespace {
constexpr platform::Size kPageFallbackSize{960, 1440};
}  // namespace

std::string tidy_host_name(std::string_view bytes) {
  // Cut at the first NUL, so what follows it in the buffer is not taken for part of the name. For
  // example, "my-pc.local.local" followed by a NUL and leftovers becomes "my pc".
  bytes = bytes.substr(0, bytes.find('\0'));
  std::string name = text::repair_utf8(bytes);
  constexpr std::string_view suffix = ".local";
  while (name.size() >= suffix.size() &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
    name.resize(name.size() - suffix.size());
  std::replace(name.begin(), name.end(), '-', ' ');
  return name;
}

std::string host_name(platform::Platform& platform) {
  const long reported = platform.host_name_max();
  // At least 255, whatever is reported: -1 or 64 gives 255, and 1024 stays 1024. A negative value
  // is never converted to the unsigned type.
  const std::size_t limit = reported > 255 ? static_cast<std::size_t>(reported) : 255;
  auto bytes = platform.host_name_bytes(limit);
  if (!bytes) return "a computer";
  return tidy_host_name(*bytes);
}

void quit(platform::Platform& platform) {
  platform.post([&platform] { platform.exit(0); });
}

// Centred across, with a quarter of the spare height above. In a 1920x1050 area at (0, 30), a
// 960x650 window lands at (480, 130). A window 1440 high would get top -67, so it is held at 30
// and its title edge stays inside the area.
platform::Position page_position(const platform::Rect& area, platform::Size window) {
  const std::int32_t left = area.position.x + (area.size.width - window.width) / 2;
  const std::int32_t top = area.position.y + (area.size.height - window.height) / 4;
  return {std::max(left, area.position.x), std::max(top, area.position.y)};
}

namespace {

Status show_page(platform::Platform& platform, const Configuration& configuration) {
  if (platform::Window* existing = platform.window(kPageLabel)) {
    log::if_failed("page", "the page was not restored", existing->unminimize());
    if (auto shown = existing->show(); !shown) return shown;
    log::if_failed("page", "the page was not focused", existing->set_focus());
    return {};
  }
  auto created = platform.create_window(configuration.page_window);
  if (!created) return created.error();
  platform::Window& window = **created;
  // A window not shown yet has no monitor of its own to speak of; the page
  // belongs where the banana is.
  const platform::Window* desk = platform.window(kDeskLabel);
  auto monitor = desk ? desk->current_monitor() : window.current_monitor();
  // If neither window can name a monitor, the page is still shown, just not placed.
  if (!monitor || !monitor->has_value()) monitor = window.current_monitor();
  if (monitor && monitor->has_value()) {
    const platform::Size size = window.outer_size().value_or(kPageFallbackSize);
    log::if_failed("page", "the page was not placed",
                   window.set_position(page_position((*monitor)->work_area, size)));
  }
  // One not shown stays made but hidden: the next ask shows it.
  if (auto shown = window.show(); !shown) return shown;
  log::if_failed("page", "the page was not focused", window.set_focus());
  return {};
}

}  // namespace

Status try_open_page(platform::Platform& platform, const Configuration& configuration) {
  auto shown = show_page(platform, configuration);
  if (shown) return shown;
  Status opened = fail("the page could not be opened: " + shown.error().message);
  // Logged here as well as returned, so callers need not log it again.
  log::error("page", opened.error().message);
  return opened;
}

void open_page(platform::Platform& platform, const Configuration& configuration) {
  ignore_result(try_open_page(platform, configuration), "said on stderr, with no one else to tell");
}

void close_page(platform::Platform& platform) {
  if (platform::Window* page = platform.window(kPageLabel))
    log::if_failed("page", "the page did not close", page->close());
}

void set_title(platform::Platform& platform, const std::string& title) {
  if (platform::StatusItem* item = platform.status_item(kStatusItemId))
    log::if_failed("tray", "the status item's title was not set", item->set_title(title));
}

}  // namespace dorvelle::shell

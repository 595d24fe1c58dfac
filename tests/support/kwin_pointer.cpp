// KWin's fake-input protocol as a pointer for the tests: carries out lines
// from stdin, "moveto X Y" (absolute, in the compositor's pixels) and
// "button CODE 0|1", answering "ok" once the compositor has had them.
#include <wayland-client.h>

#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "fake-input-client-protocol.h"

namespace {

// Filled in by global during the first roundtrip; still null afterwards if the compositor does not
// offer the interface in a usable version.
org_kde_kwin_fake_input* fake_input = nullptr;

void global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  // Binds version 3 even when the compositor offers more, and nothing when it offers less, since
  // asking for more than is offered is a protocol error.
  if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 3)
    fake_input = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 3));
}

// Does nothing, but the listener needs a function for every event.
void global_remove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistry{global, global_remove};

}  // namespace

int main() {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    std::cerr << "no Wayland display\n";
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, nullptr);
  // The registry's events arrive only while the connection is being served, so fake_input cannot
  // be judged before this returns.
  wl_display_roundtrip(display);
  if (!fake_input) {
    std::cerr << "the compositor offers no fake input (version 3 or later)\n";
    return 1;
  }
  // The protocol expects a client to introduce itself before it sends input.
  org_kde_kwin_fake_input_authenticate(fake_input, "dorvelle tests", "pointer input for app tests");
  wl_display_roundtrip(display);
  std::cout << "ready" << std::endl;

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string what;
    double a = 0, b = 0;
    words >> what >> a >> b;
    if (what == "moveto") {
      // Wayland's fixed-point numbers count in 1/256, so 10.5 is sent as 2688 and fractions
      // survive.
      org_kde_kwin_fake_input_pointer_motion_absolute(fake_input, wl_fixed_from_double(a),
                                                      wl_fixed_from_double(b));
    } else if (what == "button") {
      org_kde_kwin_fake_input_button(
          fake_input, static_cast<uint32_t>(a),
          b != 0 ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    } else {
      std::cout << "error unknown line " << line << std::endl;
      continue;
    }
    // The requests above are only queued. The roundtrip sends them and waits until the compositor
    // has handled them, which is what "ok" promises.
    if (wl_display_roundtrip(display) < 0) {
      std::cout << "error the compositor went away" << std::endl;
      return 1;
    }
    std::cout << "ok" << std::endl;
  }
  wl_display_disconnect(display);
  return 0;
}

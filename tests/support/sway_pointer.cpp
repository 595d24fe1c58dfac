// wlroots' virtual-pointer protocol as a pointer for the tests: carries out
// lines from stdin, "moveto X Y" (absolute, in the layout's pixels, over a
// layout of DORVELLE_POINTER_EXTENT, "WIDTHxHEIGHT") and "button CODE 0|1",
// answering "ok" once the compositor has had them.
#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "virtual-pointer-client-protocol.h"

namespace {

// Set by global during the first roundtrip, and null until then.
zwlr_virtual_pointer_manager_v1* manager = nullptr;

void global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
    manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}

// Removals are ignored, but the listener must still have a function for them.
void global_remove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistry{global, global_remove};

// Only differences between these times matter, so a steady clock will do. Cut to 32 bits, the
// value wraps around after about 49.7 days.
uint32_t now_ms() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

int main() {
  uint32_t width = 0, height = 0;
  const char* extent = std::getenv("DORVELLE_POINTER_EXTENT");
  // Both numbers must be read and be above zero: "1920x" yields only one and is refused. This is
  // checked before connecting, with an exit code of its own.
  if (!extent || std::sscanf(extent, "%ux%u", &width, &height) != 2 || width == 0 || height == 0) {
    std::cerr << "DORVELLE_POINTER_EXTENT must be WIDTHxHEIGHT\n";
    return 2;
  }
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    std::cerr << "no Wayland display\n";
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, nullptr);
  wl_display_roundtrip(display);
  if (!manager) {
    std::cerr << "the compositor offers no virtual pointer\n";
    return 1;
  }
  // No seat is named, which leaves the choice to the compositor.
  zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager,
                                                                                            nullptr);
  wl_display_roundtrip(display);
  std::cout << "ready" << std::endl;

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string what;
    double a = 0, b = 0;
    words >> what >> a >> b;
    if (what == "moveto") {
      // The place is sent as a share of the extent: with 1920x1080, "moveto 960 540" is the middle
      // of the layout. A wrong extent would therefore shift every move.
      zwlr_virtual_pointer_v1_motion_absolute(pointer, now_ms(), static_cast<uint32_t>(a),
                                              static_cast<uint32_t>(b), width, height);
    } else if (what == "button") {
      zwlr_virtual_pointer_v1_button(
          pointer, now_ms(), static_cast<uint32_t>(a),
          b != 0 ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    } else {
      std::cout << "error unknown line " << line << std::endl;
      continue;
    }
    // Marks the end of one group of events, so that the compositor acts on the motion or button
    // just sent. An unknown line skips it, having sent nothing.
    zwlr_virtual_pointer_v1_frame(pointer);
    // Sends the queued requests and waits until they are handled, so "ok" never runs ahead of the
    // compositor.
    if (wl_display_roundtrip(display) < 0) {
      std::cout << "error the compositor went away" << std::endl;
      return 1;
    }
    std::cout << "ok" << std::endl;
  }
  // The pointer goes first, as its destroy request needs the connection still open.
  zwlr_virtual_pointer_v1_destroy(pointer);
  wl_display_disconnect(display);
  return 0;
}

#pragma once
// GTK applies a resize or a move when the X server confirms it; until then
// the queries answer with what was asked, as they would where it is
// immediate (a resize anchored at a corner reads the new size back).
#include <gtk/gtk.h>

#include <optional>

#include "platform/gtk/handles.hpp"

namespace dorvelle::platform::gtk {

class RequestedGeometry {
 public:
  // Logical; the frame's position and the inner size.
  const std::optional<GdkRectangle>& pending() const { return pending_; }

  // Answers with `wanted` until it is confirmed, or for a second at most:
  // a change the system refuses is not awaited for ever.
  void expect(GdkRectangle wanted);

  // The window was configured to this frame position and inner size.
  void configured(const GdkRectangle& frame, int width, int height);

 private:
  std::optional<GdkRectangle> pending_;
  Source expiry_;
};

}  // namespace dorvelle::platform::gtk

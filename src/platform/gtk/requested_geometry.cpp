/*
 * Holds the last asked-for geometry until a matching configure or a one-second timer clears it.
 */
#include "platform/gtk/requested_geometry.hpp"

namespace dorvelle::platform::gtk {

void RequestedGeometry::expect(GdkRectangle wanted) {
  pending_ = wanted;
  // Resetting removes any earlier timer, which could otherwise clear this newer request too soon.
  expiry_.reset(g_timeout_add(
      1000,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<RequestedGeometry*>(data);
        self->pending_.reset();
        // Forgets the id first: GLib drops the source on return, and a later reset must not remove
        // it again.
        self->expiry_.ended();
        return G_SOURCE_REMOVE;
      },
      this));
}

void RequestedGeometry::configured(const GdkRectangle& frame, int width, int height) {
  // Confirmed, or overtaken by a change someone else made.
  if (pending_ && frame.x == pending_->x && frame.y == pending_->y && width == pending_->width &&
      height == pending_->height)
    pending_.reset();
  if (!pending_) expiry_.reset();
}

}  // namespace dorvelle::platform::gtk

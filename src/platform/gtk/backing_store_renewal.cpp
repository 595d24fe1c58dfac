#include "platform/gtk/backing_store_renewal.hpp"

namespace dorvelle::platform::gtk {

BackingStoreRenewal::BackingStoreRenewal(GtkWidget* view) : view_(share(view)) {
  g_signal_connect_after(view, "draw", G_CALLBACK(on_drawn), this);
}

BackingStoreRenewal::~BackingStoreRenewal() {
  g_signal_handlers_disconnect_by_data(view_.get(), this);
}

void BackingStoreRenewal::schedule(guint delay) { timer_.reset(g_timeout_add(delay, on_step, this)); }

gboolean BackingStoreRenewal::on_drawn(GtkWidget*, cairo_t*, gpointer data) {
  auto* self = static_cast<BackingStoreRenewal*>(data);
  // New drawing while waiting (or after settling): wait for it to settle.
  if (self->phase_ == Phase::waiting) self->schedule(16);
  return FALSE;
}

gboolean BackingStoreRenewal::on_step(gpointer data) {
  auto* self = static_cast<BackingStoreRenewal*>(data);
  self->timer_.ended();
  self->step();
  return G_SOURCE_REMOVE;
}

void BackingStoreRenewal::step() {
  switch (phase_) {
    case Phase::waiting:
      gtk_widget_set_margin_top(view_.get(), 1);
      phase_ = Phase::shortened;
      schedule(40);
      break;
    case Phase::shortened:
      gtk_widget_set_margin_top(view_.get(), 0);
      phase_ = Phase::settling;
      schedule(80);
      break;
    case Phase::settling:
      phase_ = Phase::waiting;
      break;
  }
}

}  // namespace dorvelle::platform::gtk

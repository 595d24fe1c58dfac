#pragma once
// Owning handles for GLib references, so none is let go by hand: a GObject
// reference, a boxed reference with its own unref, a main-loop source, a
// toplevel widget.
#include <gtk/gtk.h>

#include <memory>
#include <utility>

namespace dorvelle::platform::gtk {

template <auto Unref>
struct Unreffer {
  template <typename T>
  void operator()(T* pointer) const {
    Unref(pointer);
  }
};

// Holds one reference and drops it when it goes.
template <typename T, auto Unref = g_object_unref>
using Ref = std::unique_ptr<T, Unreffer<Unref>>;

// Adopts a reference the caller was given (a constructor's, say).
template <typename T>
Ref<T> adopt(T* pointer) {
  return Ref<T>(pointer);
}

// Takes a reference of its own to an object someone else holds.
template <typename T>
Ref<T> share(T* pointer) {
  if (pointer) g_object_ref(pointer);
  return Ref<T>(pointer);
}

// A main-loop source, removed when the handle goes or is reset.
class Source {
 public:
  Source() = default;
  ~Source() { reset(); }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  explicit operator bool() const { return id_ != 0; }
  void reset(guint id = 0) {
    if (id_) g_source_remove(id_);
    id_ = id;
  }
  // The source ends itself (its callback returned G_SOURCE_REMOVE).
  void ended() { id_ = 0; }

 private:
  guint id_ = 0;
};

// A widget of ours that no container holds: a window (GTK keeps toplevels
// in a list of its own until they are destroyed) or a popup menu. The
// handle holds a reference besides, so the pointer never dangles, and
// destroys the widget when reset or gone.
template <typename T>
class Widget {
 public:
  Widget() = default;
  explicit Widget(T* widget) : widget_(widget) {
    if (widget_) g_object_ref_sink(widget_);
  }
  ~Widget() { reset(); }
  Widget(const Widget&) = delete;
  Widget& operator=(const Widget&) = delete;
  Widget& operator=(Widget&& other) noexcept {
    if (this != &other) {
      reset();
      widget_ = std::exchange(other.widget_, nullptr);
    }
    return *this;
  }

  T* get() const { return widget_; }
  explicit operator bool() const { return widget_ != nullptr; }
  // Destroying one already being destroyed (from its "destroy") is a no-op
  // for GTK; the reference goes either way.
  void reset() {
    if (T* widget = std::exchange(widget_, nullptr)) {
      gtk_widget_destroy(GTK_WIDGET(widget));
      g_object_unref(widget);
    }
  }

 private:
  T* widget_ = nullptr;
};

}  // namespace dorvelle::platform::gtk

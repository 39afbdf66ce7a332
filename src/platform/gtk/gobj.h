// Small typed wrappers around GObject calls whose C macros hide casts.
#pragma once

#include <glib-object.h>

#include <string>

namespace orvane::gtk {

// Connects `handler` to `signal` of `instance`. The handler's type is checked by the caller's
// declaration, never by a cast at the call site.
template <class Instance, class Ret, class... Args>
gulong connect(Instance* instance, const char* signal, Ret (*handler)(Args...), gpointer data,
               bool after = false) {
  return g_signal_connect_data(instance, signal, reinterpret_cast<GCallback>(handler), data,
                               nullptr, after ? G_CONNECT_AFTER : static_cast<GConnectFlags>(0));
}

template <class T>
GObject* object(T* instance) {
  return G_OBJECT(instance);
}

// An owned GLib string, freed on scope exit.
class OwnedText {
 public:
  explicit OwnedText(gchar* text) : text_(text) {}
  ~OwnedText() { g_free(text_); }
  OwnedText(const OwnedText&) = delete;
  OwnedText& operator=(const OwnedText&) = delete;
  const gchar* get() const { return text_; }
  std::string str() const { return text_ ? std::string(text_) : std::string(); }

 private:
  gchar* text_;
};

}  // namespace orvane::gtk

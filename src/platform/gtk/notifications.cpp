// Native notifications through the desktop's notification service on the session bus, and the
// unread badge as the launcher-entry count signal.

#include <memory>
#include <string>

#include "base/text.h"
#include "core/config.h"
#include "core/settings.h"
#include "platform/gtk/shell.h"

namespace orvane::gtk {
namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
constexpr char kLauncherInterface[] = "com.canonical.Unity.LauncherEntry";
// The action key of a click on the notification itself.
constexpr std::string_view kDefaultAction = "default";

GDBusConnection* session_bus(Shell& s) {
  if (s.app == nullptr) return nullptr;
  return g_application_get_dbus_connection(G_APPLICATION(s.app));
}

// Texts the bus accepts: valid UTF-8 without NUL.
std::string bus_text(std::string_view text) {
  std::string out = sanitize_utf8(text);
  std::string clean;
  clean.reserve(out.size());
  for (char c : out) {
    if (c == '\0') {
      clean += "\xEF\xBF\xBD";
    } else {
      clean += c;
    }
  }
  return clean;
}

std::string escape_markup(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Text that reads the same whether the server takes it as markup or not: look-alikes in place
// of the characters markup gives a meaning.
std::string markup_proof(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "\xEF\xBC\x86";  // U+FF06 fullwidth ampersand
        break;
      case '<':
        out += "\xEF\xBC\x9C";  // U+FF1C fullwidth less-than sign
        break;
      case '>':
        out += "\xEF\xBC\x9E";  // U+FF1E fullwidth greater-than sign
        break;
      default:
        out += c;
    }
  }
  return out;
}

void deliver(Shell& s, NotificationAction action) {
  later([&s, action = std::move(action)] {
    std::vector<std::function<void(const NotificationAction&)>> listeners;
    {
      std::lock_guard<std::mutex> lock(s.registry_mutex);
      listeners = s.notification_listeners;
    }
    for (auto& listener : listeners) listener(action);
  });
}

void on_action_invoked(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, gpointer data) {
  auto& s = *static_cast<Shell*>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
  guint32 service_id = 0;
  const gchar* key = nullptr;
  g_variant_get(parameters, "(u&s)", &service_id, &key);
  auto it = s.shown_notifications.find(service_id);
  // Another application's notification on the same service.
  if (it == s.shown_notifications.end()) return;
  std::string action = key == kDefaultAction ? std::string(kNotificationTap) : std::string(key);
  deliver(s, NotificationAction{std::move(action), it->second});
}

struct NotifyCall {
  Shell* shell;
  std::int32_t id;
  std::string title;
  std::string body;
};

void on_notified(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<NotifyCall> call(static_cast<NotifyCall*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply == nullptr) {
    g_warning("notification not shown: %s", error->message);
    g_error_free(error);
    return;
  }
  guint32 service_id = 0;
  g_variant_get(reply, "(u)", &service_id);
  g_variant_unref(reply);
  // Kept after the server closed it: a click in the server's history still reaches us. Only
  // the latest ones, as many as the program keeps targets for.
  auto& shown = call->shell->shown_notifications;
  shown[service_id] = call->id;
  const std::int64_t oldest_kept =
      static_cast<std::int64_t>(call->id) - static_cast<std::int64_t>(kNotificationsKept);
  std::erase_if(shown, [&](const auto& entry) { return entry.second <= oldest_kept; });
}

// Sends the notification with its body as the server reads it: escaped for a server that takes
// markup, as is for one that does not, and with neither markup nor entities when unknown.
void notify(const NotifyCall& n, std::optional<bool> body_markup) {
  GDBusConnection* bus = session_bus(*n.shell);
  if (bus == nullptr) return;
  std::string body = bus_text(n.body);
  if (!body_markup) {
    body = markup_proof(body);
  } else if (*body_markup) {
    body = escape_markup(body);
  }
  const std::string title = bus_text(n.title);
  const std::string app_name(kProductName);
  const std::string icon(settings::kBundleId);

  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", kDefaultAction.data());
  g_variant_builder_add(&actions, "s", "");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(icon.c_str()));
  GVariant* parameters = g_variant_new("(susssasa{sv}i)", app_name.c_str(), 0u, icon.c_str(),
                                       title.c_str(), body.c_str(), &actions, &hints, -1);
  g_dbus_connection_call(bus, kService, kPath, kInterface, "Notify", parameters,
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_notified,
                         new NotifyCall(n));
}

void on_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<NotifyCall> call(static_cast<NotifyCall*>(data));
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  std::optional<bool> markup;
  if (reply != nullptr) {
    markup = false;
    GVariantIter* caps = nullptr;
    g_variant_get(reply, "(as)", &caps);
    const gchar* cap = nullptr;
    while (g_variant_iter_loop(caps, "&s", &cap)) {
      if (std::string_view(cap) == "body-markup") markup = true;
    }
    g_variant_iter_free(caps);
    g_variant_unref(reply);
  }
  notify(*call, markup);
}

void connect_notifications(Shell& s, GDBusConnection* bus) {
  if (s.notifications_connected) return;
  s.notifications_connected = true;
  g_dbus_connection_signal_subscribe(bus, kService, kInterface, "ActionInvoked", kPath, nullptr,
                                     G_DBUS_SIGNAL_FLAGS_NONE, on_action_invoked, &s, nullptr);
}

// An object path of our own for the launcher-entry signal: the bundle id's labels as elements.
std::string launcher_path() {
  std::string path = "/";
  for (char c : settings::kBundleId) {
    if (c == '.') {
      path += '/';
    } else if (g_ascii_isalnum(c) || c == '_') {
      path += c;
    } else {
      path += '_';
    }
  }
  return path;
}

}  // namespace

bool show_notification(Shell& s, std::int32_t id, const std::string& title,
                       const std::string& body) {
  GDBusConnection* bus = session_bus(s);
  if (bus == nullptr) return false;
  connect_notifications(s, bus);
  // The capabilities are asked each time: another server may have taken the name since the
  // last notification, and it may read bodies as markup where the last one did not.
  g_dbus_connection_call(bus, kService, kPath, kInterface, "GetCapabilities", nullptr,
                         G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         on_capabilities, new NotifyCall{&s, id, title, body});
  return true;
}

bool set_badge_count(Shell& s, std::optional<std::uint32_t> count) {
  GDBusConnection* bus = session_bus(s);
  if (bus == nullptr) return false;
  const std::string app_uri = "application://" + std::string(settings::kBundleId) + ".desktop";
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&props, "{sv}", "count",
                        g_variant_new_int64(static_cast<gint64>(count.value_or(0))));
  g_variant_builder_add(&props, "{sv}", "count-visible",
                        g_variant_new_boolean(count.has_value() && *count > 0));
  return g_dbus_connection_emit_signal(bus, nullptr, launcher_path().c_str(), kLauncherInterface,
                                       "Update", g_variant_new("(sa{sv})", app_uri.c_str(), &props),
                                       nullptr) != FALSE;
}

}  // namespace orvane::gtk

// The application object: one instance per session bus, second launches, deep links, the
// application events, and the life of the event loop.
#include "core/settings.h"
#include "platform/gtk/gobj.h"
#include "platform/gtk/shell.h"

namespace orvane::gtk {
namespace {

constexpr const char* kDeepLinkEvent = "deep-link://new-url";

bool is_deep_link(const std::string& arg) {
  const std::string_view scheme = settings::kDeepLinkScheme;
  if (arg.size() <= scheme.size() || arg[scheme.size()] != ':') return false;
  return g_ascii_strncasecmp(arg.c_str(), scheme.data(), scheme.size()) == 0;
}

void set_default_icon(const AppContext& ctx) {
  constexpr int kSide = 32;
  if (ctx.default_icon_rgba.size() != kSide * kSide * 4) return;
  GBytes* bytes = g_bytes_new(ctx.default_icon_rgba.data(), ctx.default_icon_rgba.size());
  GdkPixbuf* icon =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, kSide, kSide, kSide * 4);
  gtk_window_set_default_icon(icon);
  g_object_unref(icon);
  g_bytes_unref(bytes);
}

void init_facilities(Shell& s) {
  std::vector<std::string> facilities;
  {
    std::lock_guard<std::mutex> lock(s.registry_mutex);
    facilities = s.facilities;
  }
  for (const std::string& name : facilities) {
    // The others are only recorded for now; their services come later.
    if (name == "window_state") load_window_state(s);
  }
}

void on_startup(GApplication* /*app*/, gpointer data) {
  Shell& s = *static_cast<Shell*>(data);
  // Held until exit_app or the last window's destroyed event, so pending deliveries still run
  // after the last window is gone.
  g_application_hold(G_APPLICATION(s.app));
  s.started = true;
  watch_user_input(s);
  set_default_icon(*s.ctx);
  init_facilities(s);
  create_web_context(s);
#ifdef OV_TEST_HOOKS
  start_test_control(s);
#endif
  // Set-up runs once, in the primary instance only, before the first command line is handled.
  if (auto error = s.setup()) {
    s.setup_error = *error;
    g_application_quit(G_APPLICATION(s.app));
  }
}

int on_command_line(GApplication* /*app*/, GApplicationCommandLine* line, gpointer data) {
  Shell& s = *static_cast<Shell*>(data);
  if (s.setup_error) return 1;
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(line, &argc);
  std::vector<std::string> args(argv, argv + argc);
  g_strfreev(argv);
  const gchar* cwd_text = g_application_command_line_get_cwd(line);
  std::string cwd = cwd_text ? cwd_text : "";

  SecondInstanceHandler on_second;
  bool deep_links = false;
  {
    std::lock_guard<std::mutex> lock(s.registry_mutex);
    on_second = s.on_second;
    deep_links = s.deep_links;
  }
  if (g_application_command_line_get_is_remote(line) && on_second) {
    later([on_second, args, cwd] { on_second(args, cwd); });
  }
  if (deep_links) {
    Json urls = Json::array();
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (is_deep_link(args[i])) urls.push_back(args[i]);
    }
    if (!urls.empty()) emit_app_event(s, kDeepLinkEvent, to_compact(urls));
  }
  return 0;  // the second process's exit status
}

void on_shutdown(GApplication* /*app*/, gpointer data) {
  Shell& s = *static_cast<Shell*>(data);
  if (!s.started) return;
  if (!s.setup_error) save_window_state_now(s);  // an application that never ran keeps no state
  destroy_all_windows(s);
}

// Readies the display and the session bus, and finds out whether this process is the application
// or a second launch. GLib and GTK would otherwise report these failures in their own words and
// end the process themselves (no display), or carry on without the single-instance guard (no
// session bus).
std::optional<std::string> register_instance(Shell& s, bool single) {
  // First: registering starts the primary instance, whose start-up opens the display or exits.
  // So a launch without a display fails here even when it would only hand over its arguments.
  if (!gtk_init_check(nullptr, nullptr)) {
    const gchar* name = g_getenv("DISPLAY");
    return std::string("the display cannot be opened") +
           (name != nullptr && name[0] != '\0' ? std::string(" (") + name + ")" : "");
  }
  GError* error = nullptr;
  auto failure = [&error](const std::string& what) {
    std::string text = what + ": " + (error != nullptr ? error->message : "unknown error");
    g_clear_error(&error);
    return text;
  };
  if (single) {
    // Without a bus, registration quietly makes one more primary instance.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) return failure("the session bus cannot be reached");
    g_object_unref(bus);  // the application keeps the shared connection
  }
  if (!g_application_register(G_APPLICATION(s.app), nullptr, &error)) {
    return failure("the application cannot be registered on the session bus");
  }
  return std::nullopt;
}

}  // namespace

Platform::RunResult run_application(Shell& s, const AppContext& ctx, SetupStep setup) {
  s.ctx = &ctx;
  s.main_thread = std::this_thread::get_id();
  choose_painting();  // first: the environment is set while no other thread reads it
  // The name the desktop shows for the application (the About panel, window lists, the windows'
  // class, which the launcher entry names), rather than the executable's.
  g_set_application_name(ctx.product_name.c_str());
  gdk_set_program_class(ctx.product_name.c_str());
  bool single = false;
  {
    std::lock_guard<std::mutex> lock(s.registry_mutex);
    single = s.single_instance;
  }
  auto flags = static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE |
                                              (single ? 0 : G_APPLICATION_NON_UNIQUE));
  s.app = gtk_application_new(ctx.bundle_id.c_str(), flags);
  if (s.app == nullptr) return {false, 0, "invalid application id " + ctx.bundle_id};

  s.setup = std::move(setup);
  connect(s.app, "startup", on_startup, &s);
  connect(s.app, "command-line", on_command_line, &s);
  connect(s.app, "shutdown", on_shutdown, &s);

  if (auto error = register_instance(s, single)) {
    g_clear_object(&s.app);
    return {false, 0, *error};
  }
  int status = g_application_run(G_APPLICATION(s.app), s.argc, s.argv);
  {
    std::lock_guard<std::mutex> lock(s.call_mutex);
    s.loop_ended = true;
  }
  s.call_done.notify_all();
  g_clear_object(&s.web_context);  // its views went with the windows at shutdown
  g_clear_object(&s.app);

  if (!s.started) return {true, status, ""};  // a second launch: the first instance took over
  if (s.setup_error) return {false, 0, *s.setup_error};
  return {true, s.exit_code, ""};
}

void exit_application(Shell& s, int code) {
  if (s.app == nullptr) return;
  s.exit_requested = true;
  s.exit_code = code;
  g_application_quit(G_APPLICATION(s.app));
}

void quit_if_no_windows(Shell& s) {
  if (s.windows.empty() && !s.exit_requested) exit_application(s, 0);
}

void emit_app_event(Shell& s, const std::string& name, const std::string& payload) {
  std::vector<EventListener> listeners;
  {
    std::lock_guard<std::mutex> lock(s.registry_mutex);
    auto it = s.listeners.find(name);
    if (it == s.listeners.end() || it->second.empty()) {
      s.unheard_events[name].push_back(payload);
      return;
    }
    listeners = it->second;
  }
  for (auto& listener : listeners) later([listener, payload] { listener(payload); });
}

void add_listener(Shell& s, const std::string& name, EventListener listener) {
  std::vector<std::string> backlog;
  {
    std::lock_guard<std::mutex> lock(s.registry_mutex);
    s.listeners[name].push_back(listener);
    auto it = s.unheard_events.find(name);
    if (it != s.unheard_events.end()) {
      backlog = std::move(it->second);
      s.unheard_events.erase(it);
    }
  }
  for (auto& payload : backlog) later([listener, payload] { listener(payload); });
}

}  // namespace orvane::gtk

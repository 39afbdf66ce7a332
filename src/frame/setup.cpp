#include "frame/setup.h"

#include <cstdlib>

#include "core/labels.h"
#include "core/navigation_file.h"
#include "frame/layout.h"
#include "frame/menus.h"
#include "frame/views.h"
#include "services/deep_links.h"
#include "services/notes.h"
#include "services/watch.h"

namespace orvane {

std::optional<std::string> setup_app(App& app) {
  app.state.shared_state.with([&](Json& map) {
    map["v"] = std::string(kVersion);
    map["os"] = std::string(kSystemName);
    load_navigation_file(app, map);
  });
  refresh_menu_bar(app);

  app.platform.add_notification_listener(
      [&app](const NotificationAction& action) { on_notification_action(app, action); });
  app.platform.listen_event("deep-link://new-url",
                            [&app](const std::string& payload) { handle_deep_link(app, payload); });

  if (app.ctx.config.windows.empty()) std::abort();
  const WindowSpec& main_spec = app.ctx.config.windows.front();
  if (!app.platform.create_window(main_spec)) return "the main window cannot be created";

  if (!app.platform.add_child_view(
          kMainLabel, build_space_webview(app, kContentLabel, app_page_url("/index.html")),
          {68, 44}, {1212, 770})) {
    return "the content view cannot be added";
  }

  ViewBuilder watch;
  watch.label = kWatchLabel;
  watch.url = portal_root_url();
  watch.user_agent = portal_user_agent();
  watch.init_scripts.emplace_back(app.ctx.assets->veille_script);
  watch.navigation_policy = [](const Navigation& n) { return allow_https_only(n.url); };
  watch.new_window_policy = [](const Navigation& n) { return deny_new_window(n.url); };
  if (!app.platform.add_child_view(kMainLabel, std::move(watch), {0, 0}, {1, 1})) {
    return "the watch view cannot be added";
  }

  if (auto active = active_content_view(app)) app.platform.focus_view(*active);

  if (!app.platform.spawn_thread([&app] { watch_loop(app); })) std::abort();

  layout_main_window(app);
  app.platform.set_window_event_handler(
      kMainLabel, [&app](const WindowEvent& event) { on_main_window_event(app, event); });
  return std::nullopt;
}

void on_main_window_event(App& app, const WindowEvent& event) {
  switch (event.kind) {
    case WindowEventKind::kResized:
    case WindowEventKind::kScaleChanged:
      layout_main_window(app);
      break;
    case WindowEventKind::kDestroyed:
      app.platform.exit_app(0);
      break;
    default:
      break;
  }
}

bool allow_https_only(const Url& url) { return url.scheme == "https"; }

NewWindowAnswer deny_new_window(const Url& /*url*/) { return NewWindowAnswer::kDeny; }

}  // namespace orvane

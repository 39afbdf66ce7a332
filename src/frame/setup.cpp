#include "frame/setup.h"

#include <cstdlib>

#include "base/url.h"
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

  ViewBuilder content = build_space_webview(app, kContentLabel, app_page_url("/index.html"));
  // The watch view waits until the first page has loaded: nothing shows it and its first poll is
  // far off, so it must not hold up the frame and that page. Once the content view is on the
  // portal, the watch view also joins its web process.
  content.on_page_load = [app,
                          follow = std::move(content.on_page_load)](const PageLoad& load) mutable {
    follow(load);
    if (load.phase != LoadPhase::kFinished) return;
    const std::optional<Url> url = parse_url(load.url);
    if (url && url->scheme != kAppScheme) start_watch_view(app);
  };
  if (!app.platform.add_child_view(kMainLabel, std::move(content), {68, 44}, {1212, 770})) {
    return "the content view cannot be added";
  }

  if (auto active = active_content_view(app)) app.platform.focus_view(*active);

  if (!app.platform.spawn_thread([&app] { watch_loop(app); })) std::abort();

  layout_main_window(app);
  app.platform.set_window_event_handler(
      kMainLabel, [&app](const WindowEvent& event) { on_main_window_event(app, event); });
  // The window is up: a release started by a restart has shown it runs and becomes the one that
  // starts (at most one rename, as light as the small writes made here).
  app.platform.confirm_update();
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

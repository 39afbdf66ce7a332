#include "services/watch.h"

#include "base/json.h"
#include "core/config.h"
#include "core/labels.h"
#include "core/space_views.h"
#include "core/spaces.h"
#include "core/state_map.h"
#include "frame/menus.h"
#include "frame/views.h"

namespace orvane {

void watch_loop(App& app) {
  for (std::uint64_t cycle = 1;; ++cycle) {
    app.platform.sleep_ms(cycle == 1 ? kWatchFirstWaitMs : kWatchCycleMs);
    const std::uint64_t now = now_ms(app);
    const std::uint64_t last = app.state.last_notes_ms.get();
    // Normally there since the first page loaded; this is for a first page that never did.
    if (cycle == 1) start_watch_view(app);
    if (!app.platform.view_exists(kWatchLabel)) return;
    const std::uint64_t silence = now > last ? now - last : 0;
    if (cycle % kWatchReloadCheckCycles == 0 && silence > kWatchSilenceMs) {
      // The watch page stopped reporting (signed out, or stuck on another host): start again
      // from the portal, which renews the sign-in.
      app.platform.navigate(kWatchLabel, portal_root_url());
      continue;
    }
    poll_watch_view(app);
  }
}

void poll_watch_view(App& app) {
  if (!app.platform.view_exists(kWatchLabel)) return;
  app.platform.eval(kWatchLabel,
                    "window.__ovPoll&&__ovPoll(" + script_json(current_lang(app)) + ")");
}

void poll_watch_view_later(App& app) {
  app.platform.sleep_ms(kPollAfterNotificationsMs);
  poll_watch_view(app);
}

void open_notifications(App& app, const std::string& active, Acting acting) {
  if (auto home = find_space_view(app, "home")) {
    auto address = app.platform.view_url(*home);
    auto url = address ? parse_url(*address) : std::nullopt;
    if (url && space_of_url(*url) == "home" && url->path() == "/") {
      show_space_view(app, *home, acting);
      app.platform.eval(*home, std::string(kNotificationPanelScript));
      app.platform.spawn_thread([&app] { poll_watch_view_later(app); });
      return;
    }
  }
  // Run by the page-load handling once a home page has loaded in the active view.
  app.state.home_script.set(std::string(kNotificationPanelScript));
  app.platform.navigate(active, portal_root_url());
  app.platform.spawn_thread([&app] { poll_watch_view_later(app); });
}

}  // namespace orvane

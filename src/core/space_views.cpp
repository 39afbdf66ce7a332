#include "core/space_views.h"

#include <cstdlib>
#include <functional>
#include <utility>

#include "core/spaces.h"
#include "core/state_map.h"
#include "frame/layout.h"
#include "frame/views.h"

namespace orvane {

void spawn_or_die(App& app, std::function<void()> body) {
  if (!app.platform.spawn_thread(std::move(body), 0)) std::abort();
}

namespace {

// The remembered page of the space, else its entry address. Read under the `space_pages` lock.
std::string start_address(App& app, const std::string& space) {
  return app.state.space_pages.with([&](auto& pages) {
    auto it = pages.find(space);
    return it != pages.end() ? it->second.href() : space_entry_url(space).href();
  });
}

// Another content view serving `space`, the first the map yields.
std::optional<std::string> other_view_serving(App& app, const std::string& label,
                                              const std::string& space) {
  return app.state.view_spaces.with([&](auto& map) -> std::optional<std::string> {
    for (const auto& [other, served] : map) {
      if (other != label && served == space) return other;
    }
    return std::nullopt;
  });
}

// The spaces listed in `navs`, in the fixed space order.
std::vector<std::string> remembered_spaces(App& app) {
  return app.state.shared_state.with([](Json& map) {
    std::vector<std::string> spaces;
    const Json* navs = find_key(map, "navs");
    if (navs && navs->is_object()) {
      for (std::string_view key : kSpaceKeys) {
        if (navs->contains(key)) spaces.emplace_back(key);
      }
    }
    return spaces;
  });
}

}  // namespace

std::optional<std::string> find_space_view(App& app, std::string_view space) {
  auto label = app.state.view_spaces.with([&](auto& map) -> std::optional<std::string> {
    for (const auto& [view, served] : map) {
      if (served == space) return view;
    }
    return std::nullopt;
  });
  if (!label || !app.platform.view_exists(*label)) return std::nullopt;
  return label;
}

void go_to_space(App& app, const std::string& space, const std::optional<Url>& url, Acting acting,
                 const std::optional<UserInput>& pressed) {
  if (auto label = find_space_view(app, space)) {
    show_space_view(app, *label, acting);
    if (url && is_space_page_url(*url)) {
      if (pressed) app.platform.carry_press(*label, url->href(), *pressed);
      app.platform.navigate(*label, url->href());
    }
    return;
  }
  const std::string start = url ? url->href() : start_address(app, space);
  if (auto label = create_space_view(app, space, start)) {
    // The engine asks about the view's first load after this call, from the main loop.
    if (url && pressed) app.platform.carry_press(*label, start, *pressed);
    show_space_view(app, *label, acting);
  }
}

void show_space_view(App& app, const std::string& label, Acting acting) {
  const std::optional<std::string> previous = active_content_view(app);
  if (previous && *previous == label) return;
  close_detail_pane(app, acting);
  app.state.active_view.set(label);
  // `space` is patched while the view's entry is held, so the chrome never shows a space the
  // map no longer gives this view.
  app.state.view_spaces.with([&](auto& map) {
    auto it = map.find(label);
    if (it != map.end()) set_state_key(app, "space", it->second);
  });
  const double zoom = app.state.zoom_factor.get();
  if (zoom > 0) app.platform.set_zoom(label, zoom);
  app.platform.show_view(label);
  if (previous) app.platform.hide_view(*previous);
  layout_main_window(app);
  focus_view_for(app, label, acting);
  // The view just shown counts as loaded until its next load starts.
  set_state_key(app, "loading", false);
  app.platform.eval(label, std::string(kReportScript));
  push_sidebar_lists(app);
}

void on_content_page_load(App& app, const PageLoad& load) {
  const std::string label = load.label;
  // A load event queued before its view was closed may still arrive. Labels are never given
  // twice, so a label the platform no longer has is a dead view: taking its event would put it
  // back into the maps and run the duplicate rule against the view that replaced it. A view that
  // was only forgotten (the active one) still exists and keeps following its loads.
  if (!app.platform.view_exists(label)) return;
  const bool finished = load.phase == LoadPhase::kFinished;
  const std::optional<Url> url = parse_url(load.url);
  const std::string space = url ? std::string(space_of_url(*url)) : std::string();
  const bool on_portal = url && is_portal_domain(*url);

  if (finished) {
    app.state.view_page_spaces.with([&](auto& map) { map[label] = space; });
    if (!space.empty()) {
      std::optional<std::string> before =
          app.state.view_spaces.with([&](auto& map) -> std::optional<std::string> {
            auto it = map.find(label);
            std::optional<std::string> old;
            if (it != map.end()) old = it->second;
            map[label] = space;
            return old;
          });
      if (before != space) {
        // Two views now serve this space: the active one always stays.
        if (auto other = other_view_serving(app, label, space)) {
          const std::string doomed = is_active_view(app, *other) ? label : *other;
          spawn_or_die(app, [app, doomed] { close_view_later(app, doomed); });
        }
      }
    }
    if (on_portal) remember_space_page(app, *url);
  }

  if (!is_active_view(app, label)) return;

  if (finished && space == "home") {
    app.state.home_script.with([&](std::optional<std::string>& script) {
      if (script) app.platform.eval(label, *std::exchange(script, std::nullopt));
    });
  }

  Json patch = Json::object();
  patch["loading"] = !finished;
  if (finished && on_portal) patch["ok"] = now_ms(app);
  patch["space"] = space;
  if (!finished) patch["page"] = "";
  apply_state_patch(app, std::move(patch));
  if (!finished) return;
  push_sidebar_lists(app);

  if (space.empty()) return;
  const bool preloaded =
      app.state.spaces_preloaded.with([](bool& done) { return std::exchange(done, true); });
  if (preloaded) return;
  spawn_or_die(app, [app, spaces = remembered_spaces(app)] { preload_spaces(app, spaces); });
}

void preload_spaces(App app, const std::vector<std::string>& spaces) {
  for (const std::string& space : spaces) {
    app.platform.sleep_ms(kPreloadIntervalMs);
    app.platform.post_main([app, space]() mutable { preload_space_task(app, space); });
  }
}

void preload_space_task(App& app, const std::string& space) {
  if (find_space_view(app, space)) return;
  create_space_view(app, space, start_address(app, space));
}

void close_view_later(App app, const std::string& label) {
  app.platform.post_main([app, label]() mutable { close_view_task(app, label); });
}

void close_view_task(App& app, const std::string& label) { forget_view(app, label); }

}  // namespace orvane

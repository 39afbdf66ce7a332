/*
 * Sets up the web views and standalone windows, and works out which view an action should reach.
 * The content builder holds the shared part, namely user agent, scripts and policies; space views
 * add a page-load handler to it and standalone windows a start flag, while the watch view is
 * assembled separately. Labels for new space views and windows come from counters in the shared
 * state, which also maps each space view's label to its space. That map must follow the views:
 * creation undoes its entry on failure, and forgetting a view erases it.
 */
#include "frame/views.h"

#include <cstdio>
#include <utility>

#include "base/json.h"
#include "base/text.h"
#include "core/labels.h"
#include "core/space_views.h"
#include "frame/setup.h"
#include "services/policies.h"

namespace orvane {

std::string portal_user_agent() {
  return std::string(kDesktopBrowserAgent) + " OrvaneApp/" + std::string(kVersion) + " (" +
         std::string(kSystemName) + ")";
}

std::string start_script(std::string_view flag) {
  std::string script = "window.__ovStart = " + script_json(portal_root_url()) + ";";
  // The address above is quoted by script_json, but the flag is pasted in as it is, so it must be
  // a valid JavaScript identifier. For example, "__ovSolo" adds "window.__ovSolo = true;".
  if (!flag.empty()) script += "window." + std::string(flag) + " = true;";
  return script;
}

ViewBuilder build_content_webview(App& app, const std::string& label, const std::string& url,
                                  std::string_view flag) {
  ViewBuilder b;
  b.label = label;
  b.url = url;
  b.user_agent = portal_user_agent();
  b.init_scripts.push_back(start_script(flag));
  b.init_scripts.emplace_back(app.ctx.assets->desktop_script);
  // The page script imports dropped files itself.
  b.file_drop = false;
  // Copies of the handle, as for the page-load handler below.
  b.navigation_policy = [app, label](const Navigation& nav) mutable {
    return content_navigation_policy(app, label, nav);
  };
  b.new_window_policy = [app, label](const Navigation& nav) mutable {
    return content_new_window_policy(app, label, nav);
  };
  b.download_handler = [app](DownloadEvent& event) mutable {
    return content_download_handler(app, event);
  };
  b.print_request = [app, label]() mutable { return content_print_request(app, label); };
  b.process_group = kPortalProcessGroup;
  return b;
}

ViewBuilder build_space_webview(App& app, const std::string& label, const std::string& url) {
  ViewBuilder b = build_content_webview(app, label, url);
  // A copy of the handle (it only refers to the long-lived record): the caller's `app` may be a
  // task's own copy that is gone before the view's first load.
  b.on_page_load = [app](const PageLoad& load) mutable { on_content_page_load(app, load); };
  return b;
}

ViewBuilder build_watch_webview(App& app) {
  ViewBuilder b;
  b.label = kWatchLabel;
  b.url = portal_root_url();
  b.user_agent = portal_user_agent();
  b.init_scripts.emplace_back(app.ctx.assets->veille_script);
  b.navigation_policy = [](const Navigation& n) { return allow_https_only(n.url); };
  b.new_window_policy = [](const Navigation& n) { return deny_new_window(n.url); };
  b.process_group = kPortalProcessGroup;
  b.shown_to_user = false;
  return b;
}

void start_watch_view(App& app) {
  // Checked before the flag is touched, so a call made before the main window exists does not use
  // up the single start.
  if (!app.platform.window_exists(kMainLabel)) return;
  // Sets the flag and returns its old value in one step: the first call gets false and goes on,
  // later ones get true and leave. The flag stays set even if adding the view fails.
  if (app.state.watch_view_started.with(
          [](bool& started) { return std::exchange(started, true); })) {
    return;
  }
  if (!app.platform.add_child_view(kMainLabel, build_watch_webview(app), {0, 0}, {1, 1})) {
    std::fprintf(stderr, "Orvane: the watch view cannot be added\n");
  }
}

std::optional<std::string> create_space_view(App& app, const std::string& space,
                                             const std::string& start_url) {
  if (!app.platform.window_exists(kMainLabel)) return std::nullopt;
  std::string label = kSpaceViewPrefix + std::to_string(next_count(app.state.space_view_count));
  // Recorded before the view is added, so the label can already be traced to its space while the
  // view is being built and added.
  app.state.view_spaces.with([&](auto& map) { map[label] = space; });

  // Fallback for when there is no active view or its size cannot be read. Otherwise the new view
  // takes the active one's size, converted from physical to logical units with the main window's
  // scale.
  LogicalSize size{1000, 700};
  if (auto active = active_content_view(app)) {
    if (auto physical = app.platform.view_size(*active)) {
      size = to_logical(*physical, app.platform.scale_factor(kMainLabel));
    }
  }
  // Placed far to the left, at x = -20000, so the view does not cover the active one in the moment
  // before it is hidden below.
  if (!app.platform.add_child_view(kMainLabel, build_space_webview(app, label, start_url),
                                   {-20000, 0}, size)) {
    // A label without a view would hide the space from the next search.
    app.state.view_spaces.with([&](auto& map) { map.erase(label); });
    return std::nullopt;
  }
  app.platform.hide_view(label);
  return label;
}

void open_standalone_window(App& app, const std::string& url) {
  std::string label = kPageWindowPrefix + std::to_string(next_count(app.state.page_window_count));
  WindowSpec spec;
  spec.label = label;
  spec.title = std::string(kProductName);
  spec.size = {1100, 780};
  spec.min_size = LogicalSize{560, 420};
  if (!app.platform.create_window(spec)) return;

  LogicalSize size{1100, 780};
  // The real size may differ from the one requested, so it is read back; 1100 by 780 remains if it
  // cannot be.
  if (auto inner = app.platform.inner_size(label)) {
    size = to_logical(*inner, app.platform.scale_factor(label));
  }
  // The view shares its window's label, so one string finds both.
  ViewBuilder b = build_content_webview(app, label, url, "__ovSolo");
  b.follow_window_size = true;
  // The window was shown before its view came: the keys typed in it go to its page.
  if (app.platform.add_child_view(label, std::move(b), {0, 0}, size)) {
    app.platform.focus_view(label);
  }
}

std::optional<std::string> active_content_view(App& app) {
  std::string label = app.state.active_view.get();
  // An empty stored label stands for the first content view. A stored label whose view is gone
  // does not fall back to it: the result is then nothing.
  if (label.empty()) label = kContentLabel;
  if (!app.platform.view_exists(label)) return std::nullopt;
  return label;
}

bool is_active_view(App& app, std::string_view label) {
  auto active = active_content_view(app);
  return active && *active == label;
}

std::optional<std::string> action_target_view(App& app) {
  for (const std::string& label : app.platform.all_views()) {
    if (!is_page_window_label(label)) continue;
    auto window = app.platform.view_window(label);
    // An unknown focus state counts as not focused, so the search moves on.
    if (window && app.platform.is_focused(*window).value_or(false)) return label;
  }
  return active_content_view(app);
}

void forget_view(App& app, const std::string& label) {
  app.state.view_spaces.with([&](auto& map) { map.erase(label); });
  app.state.view_page_spaces.with([&](auto& map) { map.erase(label); });
  // The active view stays open, although its map entries are already gone.
  if (app.platform.view_exists(label) && !is_active_view(app, label)) {
    app.platform.close_view(label);
  }
}

void focus_main_window(App& app) {
  if (!app.platform.window_exists(kMainLabel)) return;
  // Comes before the focus call, so that the keyboard goes to a window that is back on screen.
  app.platform.unminimize_window(kMainLabel);
  app.platform.focus_window(kMainLabel);
}

void focus_view_for(App& app, const std::string& label, Acting acting) {
  if (acting == Acting::kForPage) {
    auto window = app.platform.view_window(label);
    if (!window || !app.platform.is_focused(*window).value_or(false)) return;
  }
  app.platform.focus_view(label);
}

}  // namespace orvane

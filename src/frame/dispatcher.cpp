/*
 * Turns an action id, a short text such as `reload` or `url:` plus an address, into its effect on
 * views, windows and stored settings. Menu choices enter through `dispatch_menu_choice`, which
 * strips a view binding if there is one; other ids enter through `dispatch_action`, which takes
 * the target from the current focus. Both end in `run_action`, which finds the active content
 * view, packs the two views into an `Action` and searches the table of fixed ids, then the table
 * of prefixes. The favourites and recents menu built here produces `url:` ids that the same tables
 * understand.
 */
#include "frame/dispatcher.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>

#include "base/text.h"
#include "core/labels.h"
#include "core/lists.h"
#include "core/navigation_file.h"
#include "core/settings.h"
#include "core/space_views.h"
#include "core/spaces.h"
#include "core/state_map.h"
#include "frame/import.h"
#include "frame/layout.h"
#include "frame/menus.h"
#include "frame/opener.h"
#include "frame/palette_settings.h"
#include "frame/views.h"
#include "services/update.h"
#include "services/watch.h"

namespace orvane {
namespace {

// Stands for an unreadable row number. It is still sent to the page, but lies outside the rows 0
// to 7 that the context menu offers.
constexpr std::uint32_t kNoContextIndex = 999;
constexpr std::size_t kRecentsMenuEntries = 15;
constexpr double kZoomStep = 0.1;
constexpr double kZoomMin = 0.5;
constexpr double kZoomMax = 2.0;

// The events are sent by script, so the page's listeners for them run whether or not focus or
// visibility really changed.
constexpr std::string_view kPaneChangedScript =
    "dispatchEvent(new Event('focus'));dispatchEvent(new Event('pending-refresh'));"
    "document.dispatchEvent(new Event('visibilitychange'))";

// What every action may use: the active content view A, the target view T, and whom it is for.
struct Action {
  App& app;
  // The strings are references to values held by `run_action` and its callers, so an `Action` must
  // not be kept beyond the handler's call.
  const std::string& id;
  // `active` and `target` differ when, for example, a menu item bound to a separate page window is
  // chosen: navigation within a space uses the first, page commands such as `reload` the second.
  const std::string& active;
  const std::string& target;
  Acting acting;
};

using Handler = void (*)(Action&);

// The id must already have matched `prefix`; "copy:abc" with "copy:" gives "abc". The result
// points into the id and makes no copy.
std::string_view argument(const Action& a, std::string_view prefix) {
  return std::string_view(a.id).substr(prefix.size());
}

// Passes on an object with just the one changed key, so the other settings are not mentioned to
// the views.
void apply_look(App& app, const char* key, Json value) {
  Json settings = Json::object();
  settings[key] = std::move(value);
  apply_to_portal_views(app, settings);
}

void toggle_look(Action& a, const char* state_key, const char* setting, bool fallback) {
  apply_look(a.app, setting, !pref_flag(a.app, state_key, fallback));
}

// Serves the four space ids, where the action id is itself the name of the space. With `vex`
// shown, `vex` reloads its dashboard address while `lun` switches spaces; when no space is
// recorded, the comparison fails and the switch is made.
void space_switch(Action& a) {
  const std::optional<std::string> shown = a.app.state.shared_state.with(
      [](Json& map) { return json_string_value(find_key(map, "space")); });
  if (shown == a.id) {
    // A click on the space already shown returns it to its dashboard.
    a.app.platform.navigate(a.active, space_dashboard_url(a.id).href());
  } else {
    go_to_space(a.app, a.id, std::nullopt, a.acting);
  }
  // A page alone only changes what the main window shows: the user may be typing elsewhere.
  if (a.acting == Acting::kForUser) focus_main_window(a.app);
}

// Find and the shortcut sheet go to the detail pane while it has the focus.
void find_in_page(Action& a, std::string_view call) {
  std::optional<std::string> view = action_target_view(a.app);
  if (!view) return;
  // The focus flag and the address are stored state and do not prove that the pane's view exists,
  // so that is asked of the platform as well.
  if (is_content_label(*view) && a.app.state.detail_focused.get() &&
      a.app.state.detail_url.with([](auto& url) { return url.has_value(); }) &&
      a.app.platform.view_exists(kDetailLabel)) {
    view = kDetailLabel;
  }
  focus_view_for(a.app, *view, a.acting);
  // The guard applies to `__ovKeys()` too: on a page without `__ovFind` the expression ends there
  // instead of raising an error.
  a.app.platform.eval(*view, "window.__ovFind && " + std::string(call));
}

void zoom(Action& a) {
  // Reading, stepping and storing happen under one lock, and the platform is called only after it
  // is released. A stored 0 means no factor was set and counts as 1.0, so the first `zoom_in`
  // gives 1.1; from 1.95 a step stops at 2.0.
  const double z = a.app.state.zoom_factor.with([&](double& stored) {
    double value = stored == 0 ? 1.0 : stored;
    if (a.id == "zoom_in") {
      value = std::min(value + kZoomStep, kZoomMax);
    } else if (a.id == "zoom_out") {
      value = std::max(value - kZoomStep, kZoomMin);
    } else {
      value = 1.0;
    }
    stored = value;
    return value;
  });
  a.app.platform.set_zoom(a.target, z);
  // Saved as a whole percentage. Repeated steps of 0.1 are inexact in binary, so the value is
  // rounded: 1.7999999 gives 180, where cutting off the decimals would give 179.
  set_state_key(a.app, "zoom", static_cast<std::uint64_t>(std::llround(z * 100)));
}

// An address that is not https on the portal domain leaves the pane as it was. Otherwise the
// address is stored first, then the existing view is reused or a new one added, and the layout
// runs last, when there is a view to place.
void open_pane(Action& a) {
  const std::optional<Url> url = keep_portal_url(parse_prefixed_url(a.id, "pane:"));
  if (!url) return;
  App& app = a.app;
  app.state.detail_url.set(url);
  if (app.platform.view_exists(kDetailLabel)) {
    app.platform.navigate(kDetailLabel, url->href());
    app.platform.show_view(kDetailLabel);
  } else if (app.platform.window_exists(kMainLabel)) {
    // The layout moves it into place.
    app.platform.add_child_view(kMainLabel,
                                build_content_webview(app, kDetailLabel, url->href(), "__ovPane"),
                                {0, 0}, {100, 100});
  }
  // The old title belonged to the page shown before.
  set_state_key(app, "paneTitle", "");
  layout_main_window(app);
}

// "pane_w:420" stores 420. Text that is no width above 0, including an empty argument, stores
// null, which stands for the default width.
void set_pane_width(Action& a) {
  const std::optional<double> width = parse_pane_width(argument(a, "pane_w:"));
  // Straight into the map: the chrome drew the splitter there already.
  a.app.state.shared_state.with(
      [&](Json& map) { map["paneW"] = width ? Json(*width) : Json(nullptr); });
  layout_main_window(a.app);
  // A valid width is saved once, when the drag ends (`pane_w_done`); the default at once.
  if (!width) save_navigation_file(a.app);
}

void pane_full(Action& a) {
  std::optional<std::string> detail;
  if (a.app.platform.view_exists(kDetailLabel)) detail = kDetailLabel;
  // Read before the pane is closed, because afterwards its view can no longer be asked. This is
  // the address the pane shows now, which may differ from the one it was opened with.
  const std::optional<Url> url = keep_portal_url(webview_current_url(a.app, detail));
  close_detail_pane(a.app, a.acting);
  if (url) a.app.platform.navigate(a.active, url->href());
}

void new_window(Action& a) {
  // Uses the target view, so the item chosen in a page window's menu duplicates that window's
  // page.
  if (auto url = keep_portal_url(webview_current_url(a.app, a.target))) {
    open_standalone_window(a.app, url->href());
  }
}

void favourite_link(Action& a) {
  // A copy: the favourite toggle calls the platform, which no `State` lock may be held across.
  // The stored link stays stored.
  toggle_favourite(a.app, a.app.state.context_link.get());
}

struct FixedAction {
  std::string_view id;
  // Null sends the id to the shared branches of `run_fixed`, which work on the word after the
  // colon. Such an id must begin with `theme:` or `act:`, since everything that is not a theme is
  // cut after four characters.
  Handler run;
};

// Ids are compared whole, so `win` here does not catch `win:` with an address, and an unknown
// `act:` or `theme:` word matches nothing.
const FixedAction kFixedActions[] = {
    {"palette", [](Action& a) { open_palette(a.app); }},
    {"recents", [](Action& a) { show_recents_menu(a.app); }},
    {"fav", [](Action& a) { toggle_favourite(a.app, std::nullopt); }},
    {"favlink", favourite_link},
    {"pane_close", [](Action& a) { close_detail_pane(a.app, a.acting); }},
    {"pane_full", pane_full},
    {"pane_w_done", [](Action& a) { save_navigation_file(a.app); }},
    {"pane_changed",
     [](Action& a) { a.app.platform.eval(a.active, std::string(kPaneChangedScript)); }},
    {"pane_mode",
     [](Action& a) {
       // The flag is read as `paneMode` but applied as `pane`. Leaving the mode closes the pane
       // before the pages are told; entering it opens nothing yet.
       const bool on = pref_flag(a.app, "paneMode", true);
       if (on) close_detail_pane(a.app, a.acting);
       apply_look(a.app, "pane", !on);
     }},
    {"dense", [](Action& a) { toggle_look(a, "dense", "dense", false); }},
    {"side", [](Action& a) { toggle_look(a, "side", "side", true); }},
    {"theme:light", nullptr},
    {"theme:dark", nullptr},
    {"theme:system", nullptr},
    {"act:new", nullptr},
    {"act:export", nullptr},
    {"act:import", [](Action& a) { pick_import_file(a.app); }},
    {"win", new_window},
    {"home", space_switch},
    {"vex", space_switch},
    {"lun", space_switch},
    {"tors", space_switch},
    {"account",
     [](Action& a) { a.app.platform.navigate(a.active, space_url("home", "/compte").href()); }},
    {"notifs", [](Action& a) { open_notifications(a.app, a.active, a.acting); }},
    {"prefs", [](Action& a) { open_settings_window(a.app); }},
    {"find", [](Action& a) { find_in_page(a, "__ovFind(0)"); }},
    {"find_next", [](Action& a) { find_in_page(a, "__ovFind(1)"); }},
    {"find_prev", [](Action& a) { find_in_page(a, "__ovFind(-1)"); }},
    {"keys", [](Action& a) { find_in_page(a, "__ovKeys()"); }},
    {"back", [](Action& a) { a.app.platform.go_back(a.target); }},
    {"forward", [](Action& a) { a.app.platform.go_forward(a.target); }},
    {"reload", [](Action& a) { a.app.platform.reload(a.target); }},
    {"print", [](Action& a) { a.app.platform.print(a.target); }},
    {"zoom_in", zoom},
    {"zoom_out", zoom},
    {"zoom_reset", zoom},
    {"help",
     [](Action& a) { open_external_url(a.app, settings::kHelpUrl, /*user_gesture=*/true); }},
    {"mail",
     [](Action& a) {
       open_external_url(a.app, "mailto:" + std::string(settings::kSupportEmail),
                         /*user_gesture=*/true);
     }},
    {"update", [](Action& a) { update_action(a.app); }},
    {"restart", [](Action& a) { restart_action(a.app); }},
};

struct PrefixedAction {
  std::string_view prefix;
  Handler run;
};

// No prefix here is the start of another, as the colon is part of each: "pane_w:420" does not
// begin with "pane:". The order of the rows therefore does not matter.
const PrefixedAction kPrefixedActions[] = {
    {"pane:", open_pane},
    {"pane_w:", set_pane_width},
    {"url:",
     [](Action& a) {
       // An address outside the portal domain is dropped without notice; `ext:` is the id that
       // takes such addresses.
       if (auto url = keep_portal_url(parse_prefixed_url(a.id, "url:"))) {
         a.app.platform.navigate(a.target, url->href());
       }
     }},
    {"win:",
     [](Action& a) {
       if (auto url = keep_portal_url(parse_prefixed_url(a.id, "win:"))) {
         open_standalone_window(a.app, url->href());
       }
     }},
    {"ext:",
     [](Action& a) {
       // Any host: the system browser takes what the application does not show itself.
       if (auto url = parse_prefixed_url(a.id, "ext:")) {
         open_external_url(a.app, url->href(), /*user_gesture=*/true);
       }
     }},
    {"copy:",
     [](Action& a) { a.app.platform.clipboard_write_text(std::string(argument(a, "copy:"))); }},
    {"ctx:",
     [](Action& a) {
       // The script is built from the parsed number and not from the id's text, so only digits
       // reach the call: "ctx:3" runs `__ovCtx(3)` and "ctx:x" runs `__ovCtx(999)`.
       a.app.platform.eval(a.target, "window.__ovCtx&&__ovCtx(" +
                                         std::to_string(parse_context_index(argument(a, "ctx:"))) +
                                         ")");
     }},
};

void run_fixed(Action& a, const FixedAction& action) {
  if (action.run != nullptr) return action.run(a);
  // The ids that carry their word: a theme, or a page action the page script carries out.
  if (a.id.starts_with("theme:")) {
    apply_look(a.app, "theme", a.id.substr(6));
    refresh_menu_bar(a.app);
  } else {
    // The id equals a table entry by now, so the quoted word is one of those listed: `act:new`
    // calls `__ovAct('new')`.
    a.app.platform.eval(a.active, "window.__ovAct&&__ovAct('" + a.id.substr(4) + "')");
  }
}

}  // namespace

std::optional<Url> parse_prefixed_url(std::string_view id, std::string_view prefix) {
  // This test also keeps the `substr` below within range.
  if (!id.starts_with(prefix)) return std::nullopt;
  auto url = parse_page_address(id.substr(prefix.size()));
  if (!url || (url->scheme != "http" && url->scheme != "https")) return std::nullopt;
  return url;
}

std::optional<Url> keep_portal_url(const std::optional<Url>& url) {
  if (!url || !is_storable_portal_url(*url)) return std::nullopt;
  return url;
}

std::optional<Url> webview_current_url(App& app, const std::optional<std::string>& label) {
  if (!label) return std::nullopt;
  auto address = app.platform.view_url(*label);
  if (!address) return std::nullopt;
  return parse_page_address(*address);
}

std::optional<std::string> json_string_value(const Json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::uint32_t parse_context_index(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // Refuses a second sign, blanks and empty text before the conversion: "+7" gives 7, "++7" and
  // "-1" give 999.
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
    return kNoContextIndex;
  }
  std::uint32_t index = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
  // Digits alone can still be too large: 4294967295 is accepted, 4294967296 overflows and gives
  // 999.
  if (error != std::errc() || end != text.data() + text.size()) return kNoContextIndex;
  return index;
}

std::optional<double> parse_pane_width(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // A sign, blank or hexadecimal prefix left here fails the parse below, as it should.
  if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  double width = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), width);
  // The parse must use up the whole text: "420.5" passes, while "420px" stops at the "p" and gives
  // nothing.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // `from_chars` also reads "inf" and "nan" as numbers, so these are refused here together with 0.
  if (!std::isfinite(width) || !(width > 0)) return std::nullopt;
  return width;
}

Menu recents_menu(std::string_view lang, const Json& favs, const Json& recents) {
  struct Group {
    const Json& list;
    const Text& header;
    const Text& empty;
  };
  const Group groups[] = {{favs, texts::kFavourites, texts::kNoFavourites},
                          {recents, texts::kRecents, texts::kNoRecents}};
  Menu menu;
  for (std::size_t g = 0; g < 2; ++g) {
    const Group& group = groups[g];
    const std::string number = std::to_string(g);
    if (g == 1) menu.items.push_back(menu_separator());
    // Headers and the notes for empty lists are disabled and have ids such as "-0" and "-e1",
    // which match no entry in the action tables.
    menu.items.push_back(menu_action("-" + number, std::string(pick_text(lang, group.header)),
                                     /*enabled=*/false));
    const bool empty = !group.list.is_array() || group.list.empty();
    if (empty) {
      menu.items.push_back(menu_action("-e" + number, std::string(pick_text(lang, group.empty)),
                                       /*enabled=*/false));
      continue;
    }
    // The limit holds for each list by itself, so the menu shows up to 15 favourites and 15
    // recents.
    const std::size_t count = std::min(group.list.size(), kRecentsMenuEntries);
    for (std::size_t i = 0; i < count; ++i) {
      const Json& entry = group.list[i];
      // A missing or non-string member becomes an empty text; the entry keeps its place in the
      // menu.
      auto member = [&](std::string_view key) {
        return json_string_value(find_key(entry, key)).value_or(std::string());
      };
      menu.items.push_back(menu_action(
          "url:" + member("u"),
          native_text(member("t")) + " · " + std::string(texts::recents_space_label(member("s")))));
    }
  }
  return menu;
}

void show_recents_menu(App& app) {
  const std::string lang = current_lang(app);
  // Both lists are taken under one lock, so they belong to the same moment, and the menu is built
  // and shown from the copies after its release.
  auto [favs, recents] = app.state.shared_state.with([](Json& map) {
    return std::pair<Json, Json>(state_array(map, "favs"), state_array(map, "recents"));
  });
  const Menu menu = recents_menu(lang, favs, recents);
  if (app.platform.window_exists(kMainLabel)) app.platform.popup_menu(kMainLabel, menu);
}

namespace {

// No id in the action tables begins with this character, so the first character alone tells a
// bound id from a plain one.
constexpr char kBoundMark = '@';

// A menu item that clicks a control of a page: the user's choice in our menu is a press given for
// that page, which its control's handler may act on as on a click of the user's in it.
bool clicks_page_control(std::string_view id) {
  // `act:import` is left out because it opens the file chooser natively and runs no script in a
  // page.
  return id == "act:new" || id == "act:export" || id.starts_with("ctx:");
}

void run_action(App& app, const std::string& id, const std::optional<std::string>& target,
                Acting acting) {
  const std::optional<std::string> active = active_content_view(app);
  // Both views are needed even for actions that use neither, so without an active content view
  // nothing runs at all.
  if (!active || !target) return;
  Action a{app, id, *active, *target, acting};
  // The first match ends the search, and whole ids are tried before prefixes. An id found in
  // neither table falls through without effect.
  for (const FixedAction& action : kFixedActions) {
    if (id == action.id) return run_fixed(a, action);
  }
  for (const PrefixedAction& action : kPrefixedActions) {
    if (id.starts_with(action.prefix)) return action.run(a);
  }
}

}  // namespace

void dispatch_action(App& app, const std::string& id, Acting acting) {
  // The target is worked out at the moment of the call, so an unbound id follows the focus.
  run_action(app, id, action_target_view(app), acting);
}

std::string bind_menu_id(std::string_view view_label, std::string_view id) {
  // View `v1` and `ctx:2` give "@v1 ctx:2". The label must contain no blank, because the first one
  // marks where the action begins; the action itself may contain more.
  return kBoundMark + std::string(view_label) + ' ' + std::string(id);
}

void dispatch_menu_choice(App& app, const std::string& id) {
  if (!id.starts_with(kBoundMark)) {
    if (clicks_page_control(id)) {
      if (std::optional<std::string> active = active_content_view(app)) {
        // The press is given before the action runs, so that it is already there when the page's
        // control is clicked.
        app.platform.give_press(*active);
      }
    }
    return dispatch_action(app, id);
  }
  const std::size_t blank = id.find(' ');
  if (blank == std::string::npos) return;
  // For "@v1 ctx:2" the blank is at 3: the two characters after the mark are the view, and
  // everything from 4 on is the action.
  std::string view = id.substr(1, blank - 1);
  // A view closed since the menu was opened ends the choice here, with no fallback to the focused
  // view.
  if (!app.platform.view_exists(view)) return;
  std::string action = id.substr(blank + 1);
  if (clicks_page_control(action)) app.platform.give_press(view);
  run_action(app, action, view, Acting::kForUser);
}

}  // namespace orvane

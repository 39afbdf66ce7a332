/*
 * Builds the native menu bar as a tree of plain items and hands it to the platform. Texts follow
 * the state's language, page actions take their labels from the state's `acts`, and check marks
 * come from preference flags read while the view menu is made. The items hold copies of all this,
 * so a later state change shows only after the bar is built again. The small readers at the end
 * fall back to a default when a key is absent or has the wrong type.
 */
#include "frame/menus.h"

#include <utility>
#include <vector>

#include "base/text.h"
#include "core/labels.h"
#include "frame/accelerators.h"

namespace orvane {
namespace {

using Items = std::vector<MenuItem>;

// Carries the language through the menu builders so that each names only its texts. It borrows
// `lang` without copying it, so the string behind it must outlive the Bar; the items it makes own
// their strings and may outlive both.
struct Bar {
  std::string_view lang;
  std::string text(const Text& t) const { return std::string(pick_text(lang, t)); }
  MenuItem item(std::string_view id, const Text& t, std::string_view accel = {}) const {
    return accel_menu_item(id, pick_text(lang, t), accel);
  }
  // The accelerator and the owner of the keys are looked up from the standard item itself, so the
  // builders pass neither. The id stays empty, since the platform carries out the action.
  MenuItem predefined(PredefinedItem which, const Text& t) const {
    MenuItem item = menu_predefined(which, text(t));
    item.accel = standard_accel(which);
    item.keys_to_focus = standard_keys_to_focus(which);
    return item;
  }
};

// The branch is settled at compile time: five entries without it, eleven with it, and quitting
// comes last in both.
Items app_menu(const Bar& b) {
  Items items = {b.predefined(PredefinedItem::kAbout, texts::kAbout), menu_separator(),
                 b.item("prefs", texts::kSettings, "CmdOrCtrl+,"), menu_separator()};
  // What only macOS has: the services, and hiding the application or the others.
  if constexpr (kMacKeys) {
    items.push_back(b.predefined(PredefinedItem::kServices, texts::kServices));
    items.push_back(menu_separator());
    items.push_back(b.predefined(PredefinedItem::kHide, texts::kHide));
    items.push_back(b.predefined(PredefinedItem::kHideOthers, texts::kHideOthers));
    items.push_back(b.predefined(PredefinedItem::kShowAll, texts::kShowAll));
    items.push_back(menu_separator());
  }
  items.push_back(b.predefined(PredefinedItem::kQuit, texts::kQuit));
  return items;
}

// The first three entries depend on what the page offers and are greyed out when it offers
// nothing; the others are always enabled. Import passes an empty accelerator, which is also what
// gives a page's label its "…".
Items file_menu(const Bar& b, const Json& acts) {
  return {page_action_menu_item(acts, "new", pick_text(b.lang, texts::kNew), "CmdOrCtrl+N"),
          page_action_menu_item(acts, "import", pick_text(b.lang, texts::kImport), ""),
          page_action_menu_item(acts, "export", pick_text(b.lang, texts::kExport), "CmdOrCtrl+E"),
          menu_separator(),
          b.item("win", texts::kNewWindow, "CmdOrCtrl+Shift+N"),
          menu_separator(),
          b.item("print", texts::kPrint, "CmdOrCtrl+P"),
          menu_separator(),
          b.predefined(PredefinedItem::kCloseWindow, texts::kCloseWindow)};
}

Items edit_menu(const Bar& b) {
  return {b.predefined(PredefinedItem::kUndo, texts::kUndo),
          b.predefined(PredefinedItem::kRedo, texts::kRedo),
          menu_separator(),
          b.predefined(PredefinedItem::kCut, texts::kCut),
          b.predefined(PredefinedItem::kCopy, texts::kCopy),
          b.predefined(PredefinedItem::kPaste, texts::kPaste),
          b.predefined(PredefinedItem::kSelectAll, texts::kSelectAll),
          menu_separator(),
          b.item("find", texts::kFind, "CmdOrCtrl+F"),
          b.item("find_next", texts::kFindNext, "CmdOrCtrl+G"),
          b.item("find_prev", texts::kFindPrev, "CmdOrCtrl+Shift+G")};
}

Items view_menu(App& app, const Bar& b) {
  // Each mark is its own read of the state map.
  const bool side = pref_flag(app, "side", true);
  // The fallback decides the mark while the state has no such key: the sidebar and the detail pane
  // start checked, the compact look unchecked. The state key `paneMode` differs from the item's id
  // `pane_mode`.
  const bool pane = pref_flag(app, "paneMode", true);
  const bool dense = pref_flag(app, "dense", false);
  std::optional<std::string> theme = app.state.shared_state.with([](Json& map) {
    const Json* value = find_key(map, "theme");
    return value != nullptr && value->is_string() ? std::optional(value->get<std::string>())
                                                  : std::nullopt;
  });
  // The older-style `dark` flag counts only when `theme` is no string, so at most "light" or
  // "dark" is marked by default, never "system".
  if (!theme) theme = theme_name_or_default(std::nullopt, pref_flag(app, "dark", false));
  // The chosen name becomes part of the id, as in "theme:dark". The comparison is exact, so a
  // theme text other than the three names leaves all three unchecked.
  auto theme_item = [&](std::string_view name, const Text& t) {
    return menu_check("theme:" + std::string(name), b.text(t), *theme == name);
  };
  Items items = {b.item("reload", texts::kReloadPage, "CmdOrCtrl+R"),
                 menu_separator(),
                 menu_check("side", b.text(texts::kSidebar), side, "Ctrl+Cmd+S"),
                 menu_submenu(b.text(texts::kTheme), {theme_item("light", texts::kThemeLight),
                                                      theme_item("dark", texts::kThemeDark),
                                                      theme_item("system", texts::kThemeSystem)}),
                 menu_separator(),
                 menu_check("pane_mode", b.text(texts::kDetailPane), pane),
                 menu_check("dense", b.text(texts::kCompact), dense),
                 menu_separator(),
                 b.item("zoom_in", texts::kZoomIn, "CmdOrCtrl+="),
                 b.item("zoom_out", texts::kZoomOut, "CmdOrCtrl+-"),
                 b.item("zoom_reset", texts::kActualSize, "CmdOrCtrl+0")};
  items.push_back(menu_separator());
  items.push_back(b.predefined(PredefinedItem::kFullScreen, texts::kFullScreen));
  return items;
}

// The three entries made by accel_menu_item directly skip the language choice: their text is the
// same in every language.
Items go_menu(const Bar& b) {
  return {b.item("back", texts::kBack, "CmdOrCtrl+BracketLeft"),
          b.item("forward", texts::kForward, "CmdOrCtrl+BracketRight"),
          menu_separator(),
          b.item("palette", texts::kSearch, "CmdOrCtrl+K"),
          b.item("recents", texts::kRecentsAndFavourites),
          b.item("fav", texts::kToggleFavourite, "CmdOrCtrl+D"),
          menu_separator(),
          b.item("home", texts::kHome, "CmdOrCtrl+1"),
          accel_menu_item("vex", texts::kVex, "CmdOrCtrl+2"),
          accel_menu_item("lun", texts::kLun, "CmdOrCtrl+3"),
          accel_menu_item("tors", texts::kTors, "CmdOrCtrl+4"),
          menu_separator(),
          b.item("account", texts::kAccount),
          b.item("notifs", texts::kNotifications)};
}

Items window_menu(const Bar& b) {
  return {b.predefined(PredefinedItem::kMinimize, texts::kMinimize),
          b.predefined(PredefinedItem::kMaximize, texts::kZoomWindow)};
}

Items help_menu(const Bar& b) {
  return {b.item("help", texts::kHelpCenter), b.item("mail", texts::kContactSupport),
          b.item("keys", texts::kKeyboardShortcuts, "CmdOrCtrl+Slash"), menu_separator(),
          b.item("update", texts::kCheckUpdates)};
}

}  // namespace

void refresh_menu_bar(App& app) {
  // The temporary language string lives until this statement ends, which covers the whole build;
  // the finished menu keeps no view into it.
  const Menu bar = build_menu_bar(app, current_lang(app));
  // A bar the platform cannot install leaves the one before in place.
  app.platform.set_menu_bar(kMainLabel, bar);
}

Menu build_menu_bar(App& app, std::string_view lang) {
  const Bar b{lang};
  // One copy, taken before any item is made; the marks are read afterwards, each on its own.
  const Json acts = app.state.shared_state.with([](Json& map) {
    const Json* value = find_key(map, "acts");
    return value != nullptr ? *value : Json(nullptr);
  });
  Menu bar;
  // The first title is taken as it stands, the other six by language. The braces evaluate in
  // order, so the view menu's state reads happen after the file menu is made.
  bar.items = {menu_submenu(std::string(texts::kProduct), app_menu(b)),
               menu_submenu(b.text(texts::kFileMenu), file_menu(b, acts)),
               menu_submenu(b.text(texts::kEditMenu), edit_menu(b)),
               menu_submenu(b.text(texts::kViewMenu), view_menu(app, b)),
               menu_submenu(b.text(texts::kGoMenu), go_menu(b)),
               menu_submenu(b.text(texts::kWindowMenu), window_menu(b)),
               menu_submenu(b.text(texts::kHelpMenu), help_menu(b))};
  return bar;
}

MenuItem page_action_menu_item(const Json& acts, std::string_view key, std::string_view fallback,
                               std::string_view accel) {
  // Whether this is set also decides whether the item is enabled. A value that is missing, empty
  // or not a string leaves it unset.
  std::optional<std::string> label;
  if (acts.is_object()) {
    const Json* value = find_key(acts, key);
    if (value != nullptr && value->is_string() && !value->get_ref<const std::string&>().empty()) {
      label = native_text(value->get_ref<const std::string&>());
    }
  }
  // For key "import" with no accelerator, a page label "Load" gives an enabled "Load…" with id
  // "act:import"; with no label the fallback is shown as given, without an added "…", and
  // disabled.
  std::string text = label ? *label + (accel.empty() ? "…" : "") : std::string(fallback);
  return menu_action("act:" + std::string(key), std::move(text), label.has_value(),
                     std::string(accel));
}

// Copies the views into an item that is always enabled; an empty accelerator means none.
MenuItem accel_menu_item(std::string_view id, std::string_view text, std::string_view accel) {
  return menu_action(std::string(id), std::string(text), true, std::string(accel));
}

std::string theme_name_or_default(const std::optional<std::string>& theme, bool dark) {
  if (theme) return *theme;
  return dark ? "dark" : "light";
}
// Returns a copy, so nothing refers to the map once the access ends. The match is exact: "en-US"
// or "EN" gives "fr".
std::string current_lang(App& app) {
  return app.state.shared_state.with([](Json& map) -> std::string {
    const Json* lang = find_key(map, "lang");
    if (lang != nullptr && lang->is_string()) {
      const auto& code = lang->get_ref<const std::string&>();
      if (code == "en" || code == "pt") return code;
    }
    return "fr";
  });
}

// Returns one of the views it was given without copying, so the result lasts only as long as the
// text behind that argument.
std::string_view pick_text(std::string_view lang, std::string_view fr, std::string_view en,
                           std::string_view pt) {
  if (lang == "en") return en;
  if (lang == "pt") return pt;
  return fr;
}

std::string_view pick_text(std::string_view lang, const Text& text) {
  return pick_text(lang, text.fr, text.en, text.pt);
}

// Only a real boolean counts: a stored 1 or "true" gives the fallback, just as a missing key does.
bool pref_flag(App& app, std::string_view key, bool fallback) {
  return app.state.shared_state.with([&](Json& map) {
    const Json* value = find_key(map, key);
    return value != nullptr && value->is_boolean() ? value->get<bool>() : fallback;
  });
}

}  // namespace orvane

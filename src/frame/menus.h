// The native menu bar and the language of the native texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "core/app.h"
#include "frame/menu_model.h"
#include "frame/texts.h"

namespace orvane {

// Builds the menu bar whole from the state map and installs it in the main window; the bar
// installed before goes, with its keys. Main thread.
void refresh_menu_bar(App& app);
// The seven menus in the language `lang`, with the page's action labels and the look marks of the
// state map.
Menu build_menu_bar(App& app, std::string_view lang);
// A File-menu item for a page action: the page's label for `key` in `acts` when it has one
// (enabled, with "…" when there is no accelerator), else the default text (disabled).
MenuItem page_action_menu_item(const Json& acts, std::string_view key, std::string_view fallback,
                               std::string_view accel);
MenuItem accel_menu_item(std::string_view id, std::string_view text, std::string_view accel = {});
// The theme text when given, else "dark" or "light" by the dark flag.
std::string theme_name_or_default(const std::optional<std::string>& theme, bool dark);

// "en" or "pt" when the state's `lang` is exactly that text, else "fr". Any thread.
std::string current_lang(App& app);
// The English text for exactly "en", the Portuguese one for exactly "pt", else the French one.
std::string_view pick_text(std::string_view lang, std::string_view fr, std::string_view en,
                           std::string_view pt);
std::string_view pick_text(std::string_view lang, const Text& text);
// The state key's value when it is a boolean, else `fallback`. Any thread.
bool pref_flag(App& app, std::string_view key, bool fallback);

}  // namespace orvane

// The native menu bar and the language of the native texts.
#pragma once

#include <string>
#include <string_view>

#include "core/app.h"
#include "frame/texts.h"

namespace orvane {

// Rebuilds and installs the menu bar from the state map. Empty until the menus are built.
void refresh_menu_bar(App& app);

// "en" or "pt" when the state's `lang` is exactly that text, else "fr". Any thread.
std::string current_lang(App& app);
// The English text for exactly "en", the Portuguese one for exactly "pt", else the French one.
std::string_view pick_text(std::string_view lang, std::string_view fr, std::string_view en,
                           std::string_view pt);
std::string_view pick_text(std::string_view lang, const Text& text);
// The state key's value when it is a boolean, else `fallback`. Any thread.
bool pref_flag(App& app, std::string_view key, bool fallback);

}  // namespace orvane

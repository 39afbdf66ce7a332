// The native menu bar and the texts of the native side.
#pragma once

#include <string>
#include <string_view>

#include "core/app.h"

namespace orvane {

// Rebuilds and installs the menu bar from the state map. Empty until the menus are built.
void refresh_menu_bar(App& app);

// Language of every native text: "en" or "pt" when the state's `lang` is exactly one of them,
// else "fr".
std::string current_lang(App& app);
// The English text for "en", the Portuguese one for "pt", else the French one.
std::string_view pick_text(std::string_view lang, std::string_view fr, std::string_view en,
                           std::string_view pt);

}  // namespace orvane

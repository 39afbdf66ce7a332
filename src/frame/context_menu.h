// The native context menu of the portal pages.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "core/app.h"
#include "frame/commands.h"
#include "frame/menu_model.h"

namespace orvane {

// Row actions offered at most, and the characters of each label shown.
inline constexpr std::size_t kMaxContextActions = 8;
inline constexpr std::size_t kContextActionChars = 40;

// Builds the menu for the row and link under the pointer and pops it up over the sender's window.
// Its items act on the view that was right-clicked, whichever has the focus when one is chosen.
void show_context_menu(App& app, const std::string& view_label, const MenuArgs& args);

void append_menu_item(Menu& menu, std::string id, std::string label);
void append_separator(Menu& menu);
// Some element of `favs` is an object whose `u` is exactly the address.
bool favs_contain_url(const Json& favs, std::string_view address);

}  // namespace orvane

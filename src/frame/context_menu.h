// The native context menu of the portal pages.
#pragma once

#include <string>

#include "core/app.h"
#include "frame/commands.h"

namespace orvane {

// Builds the menu for the row and link under the pointer and pops it up over the sender's window.
void show_context_menu(App& app, const std::string& view_label, const MenuArgs& args);

}  // namespace orvane

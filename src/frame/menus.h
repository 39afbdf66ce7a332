// The native menu bar and the texts of the native side.
#pragma once

#include "core/app.h"

namespace orvane {

// Rebuilds and installs the menu bar from the state map. Empty until the menus are built.
void refresh_menu_bar(App& app);

}  // namespace orvane

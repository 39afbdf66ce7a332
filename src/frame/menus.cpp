#include "frame/menus.h"

namespace orvane {

void refresh_menu_bar(App& /*app*/) {}

}  // namespace orvane

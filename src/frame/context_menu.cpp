#include "frame/context_menu.h"

namespace orvane {

// Empty until the context menu is built.
void show_context_menu(App& /*app*/, const std::string& /*view_label*/, const MenuArgs& /*args*/) {}

}  // namespace orvane

// The action dispatcher: menu item ids and command targets.
#pragma once

#include <string>

#include "core/app.h"

namespace orvane {

void dispatch_action(App& app, const std::string& id);

}  // namespace orvane

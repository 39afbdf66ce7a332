// The notification watch of the hidden watch view.
#pragma once

#include <string>

#include "core/app.h"

namespace orvane {

// Body of the watch thread; runs as long as the watch view exists.
void watch_loop(App& app);

// Opens the portal's own notification panel in the active content view.
void open_notifications(App& app, const std::string& view_label);

}  // namespace orvane

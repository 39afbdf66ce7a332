// The notification watch of the hidden watch view.
#pragma once

#include "core/app.h"

namespace orvane {

// Body of the watch thread; runs as long as the watch view exists.
void watch_loop(App& app);

}  // namespace orvane

// Notes reports of the watch view and native notifications.
#pragma once

#include <cstdint>

#include "core/app.h"
#include "frame/bridge.h"

namespace orvane {

// The watch view's `ov_notes` report; decodes its arguments and answers itself.
Reply handle_notes(App& app, const Command& cmd);

// A tap on a native notification shown with the number `id`.
void on_notification_action(App& app, std::int32_t id);

}  // namespace orvane

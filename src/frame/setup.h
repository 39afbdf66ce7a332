// One-time set-up of the windows and views.
#pragma once

#include <optional>
#include <string>

#include "core/app.h"

namespace orvane {

// Returns an error description when a window or view that the application needs cannot be made.
std::optional<std::string> setup_app(App& app);
void on_main_window_event(App& app, const WindowEvent& event);
// The watch view's policies.
bool allow_https_only(const Url& url);
NewWindowAnswer deny_new_window(const Url& url);

}  // namespace orvane

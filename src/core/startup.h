// Start-up and assembly of the application.
#pragma once

#include <string>
#include <vector>

#include "core/app.h"

namespace orvane {

// Registers the facilities, creates the shared record (never destroyed: it lives until the process
// ends, whatever threads still use it), installs the handlers and the set-up step,
// builds the application and runs its event loop. Returns the exit code; aborts when the
// application cannot be built.
int run_app(Platform& platform);

// Every activation of a native menu item.
void on_menu_event(App& app, const std::string& id);

// A second launch of the application: brings the main window forward, ignores its arguments.
void on_second_instance(App& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace orvane

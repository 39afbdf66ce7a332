// Self-update.
#pragma once

#include "core/app.h"

namespace orvane {

// The `update` action: checks for, downloads and verifies a newer release.
void update_action(App& app);
// Installs a downloaded update; false when it could not be installed.
bool install_update(App& app, const PendingUpdate& update);
// Restarts the application into the installed version.
void restart_app(App& app);
// Opens the download page of the interface language in the system browser.
void open_download_page(App& app);

}  // namespace orvane

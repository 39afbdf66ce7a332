// Self-update: the `update` and `restart` actions, the update task and the download page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/app.h"

namespace orvane {

// Request timeout of the update flow.
inline constexpr std::uint64_t kUpdateTimeoutS = 900;

// The `update` action, on the main thread: installs a release that is ready, else starts one
// update flow unless one runs.
void update_action(App& app);

// One update flow: check, download with progress, verify, keep the release. Runs off the main
// thread; `upd` mirrors each step.
void run_update(App& app);

// The `restart` action, on the main thread: installs the release kept by the last flow and
// starts it; a failure clears `upd` and opens the download page.
void restart_action(App& app);

// The maker's download page in the interface language, handed to the opener.
void open_download_page(App& app);
std::string download_page_url(std::string_view lang);

}  // namespace orvane

// Views whose web process ended: loaded again where they were, a few times in a row at most.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/app.h"

namespace orvane {

// Ends in a row after which a view goes to its start page instead of its last address.
inline constexpr std::uint32_t kReloadsInRow = 3;

// Where the view goes next: its last finished address (http, https or an embedded page) for the
// first kReloadsInRow ends in a row, else its start page; after one more end in a row, nowhere
// (it stays blank rather than loading without end).
std::optional<std::string> recovery_address(const AppContext& ctx, const ViewProcessEnd& end);

// Handler of the platform's view-process-end event: navigates the view and says so in the log.
void on_view_process_end(App& app, const ViewProcessEnd& end);

}  // namespace orvane

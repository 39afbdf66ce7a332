// The return of a sign-in through a deep link of the application's own scheme.
#pragma once

#include <string>

#include "core/app.h"

namespace orvane {

// Listener of the "deep-link://new-url" event; `payload` is a JSON list of addresses.
void handle_deep_link(App& app, const std::string& payload);

}  // namespace orvane

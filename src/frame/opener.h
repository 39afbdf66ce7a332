// The one gate to the system's handlers: every address the application hands outside passes
// through here, whoever asks (menus, actions, link policies).
#pragma once

#include <string_view>

#include "base/url.h"
#include "core/app.h"

namespace orvane {

// Whether the address may go to the system: http and https always; mail and telephone links
// (mailto, tel) only when a user's gesture asked for them, so a page cannot launch the mail
// client on its own. Nothing else: no `file:`, no page scheme of ours, no deep-link scheme.
bool opener_allows(const Url& url, bool user_gesture);

// Opens the address with the system's handler when the gate lets it through; false when it is
// refused or the system fails.
bool open_external_url(App& app, std::string_view address, bool user_gesture);

}  // namespace orvane

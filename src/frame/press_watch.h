// The press watch: which link or form the user pressed in a page of the portal, told from that
// page's own trusted events. What a page asks for beyond itself only because of such a press
// (signing in) is tied to the very load the press started, not to a press at about that time:
// a frame of another site in the page may move the top frame whenever it likes.
#pragma once

#include "core/app.h"

namespace orvane {

// Gives the platform the press watch: its script, run in an isolated world of our own in the
// portal's documents over https, top frame or not.
void install_press_watch(App& app);

}  // namespace orvane

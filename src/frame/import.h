// Import of files into the portal pages.
#pragma once

#include "core/app.h"

namespace orvane {

// Asks for a file to import into the active content view's page.
void pick_import_file(App& app);

}  // namespace orvane

#include "services/update.h"

namespace orvane {

// Empty until the updater is built.
void update_action(App& /*app*/) {}
bool install_update(App& /*app*/, const PendingUpdate& /*update*/) { return false; }
void restart_app(App& /*app*/) {}
void open_download_page(App& /*app*/) {}

}  // namespace orvane

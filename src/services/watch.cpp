#include "services/watch.h"

namespace orvane {

// Empty until the watch is built: the thread ends at once.
void watch_loop(App& /*app*/) {}
void open_notifications(App& /*app*/, const std::string& /*view_label*/) {}

}  // namespace orvane

#include "services/watch.h"

namespace orvane {

// Empty until the watch is built: the thread ends at once.
void watch_loop(App& /*app*/) {}

}  // namespace orvane

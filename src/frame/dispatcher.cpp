#include "frame/dispatcher.h"

namespace orvane {

// Empty until the dispatcher is built: no id is known yet.
void dispatch_action(App& /*app*/, const std::string& /*id*/) {}

}  // namespace orvane

#include "services/deep_links.h"

namespace orvane {

// Empty until the sign-in return is built.
void handle_deep_link(App& /*app*/, const std::string& /*payload*/) {}

}  // namespace orvane

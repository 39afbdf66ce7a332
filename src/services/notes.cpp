#include "services/notes.h"

namespace orvane {

// Empty until notifications are built.
Reply handle_notes(App& /*app*/, const Command& /*cmd*/) { return Reply::null(); }
void on_notification_action(App& /*app*/, std::int32_t /*id*/) {}

}  // namespace orvane

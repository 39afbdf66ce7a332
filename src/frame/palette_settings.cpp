#include "frame/palette_settings.h"

namespace orvane {

// Empty until the palette and settings windows are built.
void open_palette(App& /*app*/) {}
void hide_palette(App& /*app*/) {}
void open_settings_window(App& /*app*/) {}
void apply_to_portal_views(App& /*app*/, const Json& /*settings*/) {}

}  // namespace orvane

// The palette and settings windows, and the look settings handed to the portal pages.
#pragma once

#include "core/app.h"

namespace orvane {

void open_palette(App& app);
void hide_palette(App& app);
void open_settings_window(App& app);
// Hands look settings to every portal view through its `__ovApply` hook.
void apply_to_portal_views(App& app, const Json& settings);

}  // namespace orvane

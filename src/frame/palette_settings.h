// The palette and settings windows, and the look settings handed to the portal pages.
#pragma once

#include <optional>

#include "core/app.h"

namespace orvane {

// Where the palette opens, in logical pixels: centred on the main window, under its toolbar.
// Nothing when the main window's place cannot be read.
std::optional<LogicalPoint> palette_position(App& app);
// Shows the palette under the main window's toolbar, creating it the first time.
void open_palette(App& app);
void hide_palette(App& app);
// The palette window's events: it hides when it loses the focus.
void on_palette_window_event(App& app, const WindowEvent& event);
void on_palette_window_event_once(App& app, WindowEvent event);
// Brings the settings window forward, creating it when absent.
void open_settings_window(App& app);
// The settings window never carries the application's menu bar.
void remove_settings_menu(App& app);
// Hands look settings to every portal view through its `__ovApply` hook.
void apply_to_portal_views(App& app, const Json& settings);
// `content`, the space views, `detail` and the standalone page windows' views.
bool is_portal_view_label(std::string_view label);

}  // namespace orvane

#include "frame/palette_settings.h"

#include <utility>

#include "core/labels.h"
#include "frame/menus.h"

namespace orvane {
namespace {

// Logical pixels.
constexpr double kPaletteWidth = 560;
constexpr double kPaletteHeight = 420;
constexpr double kToolbarHeight = 44;
constexpr double kPaletteGap = 12;
constexpr LogicalPoint kPaletteFallback = {200, 120};
constexpr LogicalSize kSettingsSize = {460, 420};

constexpr std::string_view kIndexHook = "window.__ovIndex&&__ovIndex()";
constexpr std::string_view kOpenHook = "window.ovOpen&&ovOpen()";

WindowSpec palette_spec(App& app, LogicalPoint position) {
  WindowSpec spec;
  spec.label = kPaletteLabel;
  spec.url = app_page_url("/palette.html");
  spec.title = std::string(pick_text(current_lang(app), texts::kPaletteTitle));
  spec.size = {kPaletteWidth, kPaletteHeight};
  spec.position = position;
  spec.resizable = false;
  spec.decorations = false;
  spec.focused = true;
  spec.transient_for = kMainLabel;
  spec.skip_taskbar = true;
  spec.process_group = kFrameProcessGroup;
  return spec;
}

WindowSpec settings_spec(App& app) {
  WindowSpec spec;
  spec.label = kPrefsLabel;
  spec.url = app_page_url("/prefs.html");
  spec.title = std::string(pick_text(current_lang(app), texts::kSettingsTitle));
  spec.size = kSettingsSize;
  spec.resizable = false;
  spec.minimizable = false;
  spec.maximizable = false;
  spec.transient_for = kMainLabel;
  spec.process_group = kFrameProcessGroup;
  return spec;
}

}  // namespace

std::optional<LogicalPoint> palette_position(App& app) {
  double s = usable_scale(app.platform.scale_factor(kMainLabel));
  // Measured from where the page starts, so the palette lies under the toolbar whatever the
  // shell draws above the page.
  std::optional<PhysicalPoint> origin = app.platform.content_position(kMainLabel);
  std::optional<PhysicalSize> size = app.platform.inner_size(kMainLabel);
  if (!origin || !size) return std::nullopt;
  return LogicalPoint{origin->x / s + (size->width / s - kPaletteWidth) * 0.5,
                      origin->y / s + kToolbarHeight + kPaletteGap};
}

void open_palette(App& app) {
  if (!app.platform.window_exists(kMainLabel)) return;
  LogicalPoint position = palette_position(app).value_or(kPaletteFallback);
  // The watch view refreshes the project index when it is stale.
  if (app.platform.view_exists(kWatchLabel)) {
    app.platform.eval(kWatchLabel, std::string(kIndexHook));
  }
  if (app.platform.window_exists(kPaletteLabel)) {
    app.platform.set_window_position(kPaletteLabel, position);
    app.platform.show_window(kPaletteLabel);
    app.platform.focus_window(kPaletteLabel);
    app.platform.eval(kPaletteLabel, std::string(kOpenHook));
    return;
  }
  // A new page resets itself once its state has arrived.
  if (!app.platform.create_window(palette_spec(app, position))) return;
  app.platform.set_window_event_handler(
      kPaletteLabel, [&app](const WindowEvent& event) { on_palette_window_event(app, event); });
}

void hide_palette(App& app) {
  if (app.platform.window_exists(kPaletteLabel)) app.platform.hide_window(kPaletteLabel);
}

void on_palette_window_event(App& app, const WindowEvent& event) {
  // Kept, only hidden: the next opening shows the same page again.
  if (event.kind == WindowEventKind::kFocusLost) hide_palette(app);
}

void on_palette_window_event_once(App& app, WindowEvent event) {
  on_palette_window_event(app, event);
}

void open_settings_window(App& app) {
  if (app.platform.window_exists(kPrefsLabel)) {
    app.platform.focus_window(kPrefsLabel);
    return;
  }
  app.platform.create_window(settings_spec(app));
  remove_settings_menu(app);
}

void remove_settings_menu(App& /*app*/) {
  // Only the main window is given the menu bar here, so the settings window has none to lose.
}

bool is_portal_view_label(std::string_view label) {
  return is_content_label(label) || label == kDetailLabel || is_page_window_label(label);
}

void apply_to_portal_views(App& app, const Json& settings) {
  const std::string script = "window.__ovApply&&__ovApply(" + script_json(settings) + ")";
  for (const std::string& label : app.platform.all_views()) {
    if (is_portal_view_label(label)) app.platform.eval(label, script);
  }
}

}  // namespace orvane

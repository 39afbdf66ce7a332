// Layout of the main window: the active content view in the free centre and, while the detail
// pane is open, the detail view on the right under the chrome's pane header.
#pragma once

#include <optional>

#include "core/app.h"

namespace orvane {

// Sizes in logical pixels, shared with the chrome page.
inline constexpr double kRail = 68;    // rail of spaces on the left
inline constexpr double kTop = 44;     // top bar
inline constexpr double kBottom = 26;  // status bar
inline constexpr double kStrip = 34;   // pane header above the detail view
inline constexpr double kMinArea = 100;
inline constexpr double kDefaultPaneShare = 0.45;
inline constexpr double kDefaultPaneMin = 420;
inline constexpr double kDefaultPaneMax = 760;
inline constexpr double kMinPane = 360;  // also the least width left to the content view
inline constexpr double kContentGap = 3;
inline constexpr double kPaneGap = 4;

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
};

struct MainLayout {
  Rect content;
  std::optional<Rect> detail;  // only while the pane is open
  double pane_x = 0;           // left edge of the pane (splitter included)
  double pane_w = 0;
};

// The layout for a window of the given logical inner size. `pane_width` is the user's choice,
// nothing for the default.
MainLayout compute_main_layout(double width, double height, bool pane_open,
                               std::optional<double> pane_width);

// Places the active content view and the detail view and patches `fs` and `pane`.
void layout_main_window(App& app);
// Hides the detail view, blanks it and gives the room back, and the keyboard, to the content view.
void close_detail_pane(App& app, Acting acting = Acting::kForUser);

}  // namespace orvane

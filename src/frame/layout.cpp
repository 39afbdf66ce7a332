/*
 * Turns the window's inner size and the wanted pane width into view bounds, then publishes the
 * pane's geometry in the state map. The arithmetic touches no application state; the layout pass
 * gathers its inputs, moves the views and patches the state last. Closing the pane clears its
 * address first, because the layout pass reads that address to decide whether a pane is open.
 */
#include "frame/layout.h"

#include <algorithm>
#include <cmath>

#include "core/labels.h"
#include "core/state_map.h"
#include "frame/views.h"

namespace orvane {
namespace {

Json finite_or_null(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

}  // namespace

MainLayout compute_main_layout(double width, double height, bool pane_open,
                               std::optional<double> pane_width) {
  // The floor of 100 keeps the sizes positive in a tiny window, where the views may then reach
  // past its edge.
  const double w = std::max(width - kRail, kMinArea);
  const double h = std::max(height - kTop - kBottom, kMinArea);
  double pane = 0;
  if (pane_open) {
    double p = pane_width
                   ? *pane_width
                   : std::min(kDefaultPaneMax, std::max(kDefaultPaneMin, kDefaultPaneShare * w));
    p = std::max(p, kMinPane);
    // The content's 360 wins over the pane's: 1280 wide gives w = 1212 and a default pane of
    // 545.4, but 700 wide gives w = 632 and cuts the default 420 to 272. With w at 360 or less the
    // pane is 0.
    pane = std::max(0.0, std::min(w - kMinPane, p));
  }
  MainLayout out;
  out.content = {kRail, kTop, pane > 0 ? std::max(w - pane - kContentGap, 1.0) : std::max(w, 1.0),
                 h};
  if (pane_open) {
    out.detail = Rect{kRail + w - pane + kPaneGap, kTop + kStrip, std::max(pane - kPaneGap, 1.0),
                      std::max(h - kStrip, 1.0)};
  }
  out.pane_x = kRail + w - pane;
  out.pane_w = pane;
  return out;
}

void layout_main_window(App& app) {
  if (!app.platform.window_exists(kMainLabel)) return;
  auto content = active_content_view(app);
  if (!content) return;
  auto inner = app.platform.inner_size(kMainLabel);
  if (!inner) return;
  const LogicalSize logical = to_logical(*inner, app.platform.scale_factor(kMainLabel));

  // Both are needed: a detail view without an address takes no room.
  const bool pane_open = app.platform.view_exists(kDetailLabel) &&
                         app.state.detail_url.with([](auto& url) { return url.has_value(); });
  const std::optional<double> pane_width =
      app.state.shared_state.with([](Json& map) -> std::optional<double> {
        const Json* w = find_key(map, "paneW");
        if (w && w->is_number()) return w->get<double>();
        return std::nullopt;
      });

  const MainLayout layout =
      compute_main_layout(logical.width, logical.height, pane_open, pane_width);
  app.platform.set_view_bounds(*content, {layout.content.x, layout.content.y},
                               {layout.content.width, layout.content.height});
  if (layout.detail) {
    app.platform.set_view_bounds(kDetailLabel, {layout.detail->x, layout.detail->y},
                                 {layout.detail->width, layout.detail->height});
  }

  Json patch = Json::object();
  patch["fs"] = app.platform.is_fullscreen(kMainLabel).value_or(false);
  patch["pane"] =
      pane_open ? Json{{"x", finite_or_null(layout.pane_x)}, {"w", finite_or_null(layout.pane_w)}}
                : Json(nullptr);
  apply_state_patch(app, std::move(patch));
}

void close_detail_pane(App& app, Acting acting) {
  app.state.detail_focused.set(false);
  // Without an address there was no pane to close, so layout and focus stay untouched.
  if (!app.state.detail_url.take()) return;
  if (app.platform.view_exists(kDetailLabel)) {
    app.platform.hide_view(kDetailLabel);
    app.platform.navigate(kDetailLabel, "about:blank");
  }
  layout_main_window(app);
  if (auto content = active_content_view(app)) focus_view_for(app, *content, acting);
}

}  // namespace orvane

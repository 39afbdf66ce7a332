/*
 * Checks how layout_main_window shares the main window between the content view and the detail
 * pane, and how close_detail_pane gives the room back. LayoutApp builds the window and views on a
 * fake platform. A test then changes the geometry, the shared state or the detail address, runs
 * the layout, and compares the view bounds, the published "pane" and "fs" values or the exact list
 * of platform operations. Window sizes are given in physical pixels, view bounds in logical ones.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "fake/app_fixture.h"
#include "frame/layout.h"
#include "frame/views.h"
#include "unit/portal_urls.h"

namespace orvane {
namespace {

using fake::TestApp;

// Main window of 1280 x 840 logical pixels at `scale`, with the content view and, when `pane`,
// the detail view showing a page.
struct LayoutApp {
  TestApp t;
  explicit LayoutApp(double scale = 1, bool pane = true) {
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions return from the function
    // and cannot be used in a constructor.
    EXPECT_TRUE(t.platform.create_window(t.ctx.config.windows[0]));
    t.platform.set_window_geometry(
        "main", {static_cast<std::uint32_t>(1280 * scale), static_cast<std::uint32_t>(840 * scale)},
        scale);
    // The free centre: 1280 - 68 = 1212 wide, and 840 - 44 = 796 high less 26 at the bottom, which
    // gives 770.
    EXPECT_TRUE(t.platform.add_child_view(
        "main", build_space_webview(t.app, "content", app_page_url("/index.html")), {68, 44},
        {1212, 770}));
    // The 100 x 100 bounds at the origin match no layout result below, so a detail view the layout
    // left alone can be recognised.
    if (pane) {
      EXPECT_TRUE(t.platform.add_child_view(
          "main", build_content_webview(t.app, "detail", test::home_url("/d"), "__ovPane"), {0, 0},
          {100, 100}));
      // The view alone does not open the pane; an address has to be set as well.
      t.state.detail_url.set(test::url(test::home_url("/d")));
    }
  }
  Rect bounds(const std::string& label) {
    auto v = t.platform.view(label);
    // A missing view reads as an all-zero rectangle, so a comparison fails instead of
    // dereferencing null.
    return v ? Rect{v->position.x, v->position.y, v->size.width, v->size.height} : Rect{};
  }
};

// Widths come from fractions such as 545.4 that a double cannot hold exactly, hence the tolerance.
void expect_rect(const Rect& got, const Rect& want, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, 1e-9) << what;
  EXPECT_NEAR(got.y, want.y, 1e-9) << what;
  EXPECT_NEAR(got.width, want.width, 1e-9) << what;
  EXPECT_NEAR(got.height, want.height, 1e-9) << what;
}

TEST(Layout, PaneWidths) {
  struct Case {
    const char* what;
    std::optional<Json> pane_w;  // nothing: absent
    double scale;
    Rect content, detail;
    // The published pane includes the 4 pixels left of the detail view, so its x is 4 less and its
    // width 4 more than that view's.
    double pane_x, pane_w_out;
  };
  const Case cases[] = {
      {"default", std::nullopt, 1, {68, 44, 663.6, 770}, {738.6, 78, 541.4, 736}, 734.6, 545.4},
      {"default at scale 2",
       std::nullopt,
       2,
       {68, 44, 663.6, 770},
       {738.6, 78, 541.4, 736},
       734.6,
       545.4},
      {"null", Json(nullptr), 1, {68, 44, 663.6, 770}, {738.6, 78, 541.4, 736}, 734.6, 545.4},
      {"a text", Json("500"), 1, {68, 44, 663.6, 770}, {738.6, 78, 541.4, 736}, 734.6, 545.4},
      {"below the minimum", Json(300), 1, {68, 44, 849, 770}, {924, 78, 356, 736}, 920, 360},
      {"too wide", Json(2000.0), 1, {68, 44, 357, 770}, {432, 78, 848, 736}, 428, 852},
      {"chosen", Json(500.5), 2, {68, 44, 708.5, 770}, {783.5, 78, 496.5, 736}, 779.5, 500.5},
  };
  for (const Case& c : cases) {
    LayoutApp a(c.scale);
    // Left unset for the absent case, which keeps it apart from the row holding an explicit null.
    if (c.pane_w) a.t.state.shared_state.set({{"paneW", *c.pane_w}});
    layout_main_window(a.t.app);
    expect_rect(a.bounds("content"), c.content, c.what);
    expect_rect(a.bounds("detail"), c.detail, c.what);
    Json map = a.t.state.shared_state.get();
    EXPECT_EQ(map["fs"], false) << c.what;
    ASSERT_TRUE(map["pane"].is_object()) << c.what;
    // The type matters even for whole values: 920 must be stored as a float.
    EXPECT_TRUE(map["pane"]["x"].is_number_float()) << c.what;
    EXPECT_NEAR(map["pane"]["x"].get<double>(), c.pane_x, 1e-9) << c.what;
    EXPECT_NEAR(map["pane"]["w"].get<double>(), c.pane_w_out, 1e-9) << c.what;
  }
}

TEST(Layout, ClosedPaneAndSmallWindows) {
  {
    LayoutApp a(1, /*pane=*/false);
    // Drops the operations of the set-up, so the whole list can be compared.
    a.t.platform.clear_ops();
    layout_main_window(a.t.app);
    EXPECT_EQ(a.t.platform.ops(),
              (std::vector<std::string>{
                  "inner_size main", "scale_factor main", "set_view_bounds content 68,44 1212x770",
                  "is_fullscreen main", R"(eval main window.ov&&ov({"fs":false,"pane":null}))",
                  "set_title main Orvane"}));
  }
  {
    // The detail view exists but the pane holds no address: closed.
    LayoutApp a(1, true);
    a.t.state.detail_url.set(std::nullopt);
    layout_main_window(a.t.app);
    expect_rect(a.bounds("content"), {68, 44, 1212, 770}, "detail without address");
    expect_rect(a.bounds("detail"), {0, 0, 100, 100}, "detail without address");
  }
  {
    // A free centre narrower than the minimum pane: the pane takes nothing.
    LayoutApp a(1, true);
    // Leaves 300, below the minimum of 360, so the pane gets width 0 at x = 68 + 300 = 368. The
    // detail view still moves to 372, with its width held at 1 instead of 0 - 4.
    a.t.platform.set_window_geometry("main", {68 + 300, 840}, 1);
    layout_main_window(a.t.app);
    expect_rect(a.bounds("content"), {68, 44, 300, 770}, "narrow");
    expect_rect(a.bounds("detail"), {372, 78, 1, 736}, "narrow");
    EXPECT_EQ(a.t.state.shared_state.get()["pane"], Json({{"w", 0.0}, {"x", 368.0}}));
  }
  {
    // Too small in both directions: the free centre counts as 100 x 100.
    LayoutApp a(1, false);
    // Leaves 100 - 68 = 32 in width and 50 - 44 - 26 = -20 in height; both are raised to 100.
    a.t.platform.set_window_geometry("main", {100, 50}, 1);
    layout_main_window(a.t.app);
    expect_rect(a.bounds("content"), {68, 44, 100, 100}, "tiny");
  }
}

TEST(Layout, NothingWithoutWindowActiveViewOrSize) {
  LayoutApp a(1, true);
  a.t.state.active_view.set("sp-4");  // closed meanwhile
  a.t.platform.clear_ops();
  layout_main_window(a.t.app);
  EXPECT_TRUE(a.t.platform.ops().empty());

  LayoutApp b(1, true);
  // Without a window size the layout stops before it publishes a pane.
  b.t.platform.fail("inner_size");
  layout_main_window(b.t.app);
  EXPECT_FALSE(b.t.state.shared_state.get().contains("pane"));

  // An unreadable scale counts as 1.
  LayoutApp c(1, false);
  c.t.platform.fail("scale_factor");
  layout_main_window(c.t.app);
  expect_rect(c.bounds("content"), {68, 44, 1212, 770}, "no scale");
}

TEST(DetailPane, CloseHidesBlanksAndGivesTheRoomBack) {
  LayoutApp a(1, true);
  a.t.state.detail_focused.set(true);
  a.t.platform.clear_ops();
  close_detail_pane(a.t.app);
  // The order counts: the detail view is hidden and blanked first, then the layout runs with the
  // pane closed and publishes null, and the focus moves to the content view last.
  EXPECT_EQ(a.t.platform.ops(),
            (std::vector<std::string>{
                "hide_view detail", "navigate detail about:blank", "inner_size main",
                "scale_factor main", "set_view_bounds content 68,44 1212x770", "is_fullscreen main",
                R"(eval main window.ov&&ov({"fs":false,"pane":null}))", "set_title main Orvane",
                "focus_view content"}));
  EXPECT_FALSE(a.t.state.detail_focused.get());
  EXPECT_FALSE(a.t.state.detail_url.get());
  EXPECT_TRUE(a.t.platform.view("detail")) << "kept for the next time";

  // Already closed: only the focus flag is cleared.
  a.t.state.detail_focused.set(true);
  // The first close cleared the address, so this second call finds the pane closed and must not
  // touch the platform.
  a.t.platform.clear_ops();
  close_detail_pane(a.t.app);
  EXPECT_TRUE(a.t.platform.ops().empty());
  EXPECT_FALSE(a.t.state.detail_focused.get());
}

}  // namespace
}  // namespace orvane

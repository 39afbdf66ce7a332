/*
 * Drives the palette, the settings window and the look settings against a fake platform that logs
 * its operations as text, then checks that log and the specs of the windows built. The fixture
 * creates the main window and its watch view and empties the log, so a test sees only what it
 * caused. Tests read the log mostly through effects(), which also clears it, so each reading
 * covers what happened since the one before. Where a window is closed and opened again, the
 * platform is pumped in between.
 */
#include "frame/palette_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "core/labels.h"
#include "fake/app_fixture.h"

namespace orvane {
namespace {

using fake::TestApp;

// The main window with the watch view in it.
struct Windows : ::testing::Test {
  TestApp t;
  // EXPECT rather than ASSERT: a fatal assertion returns from its function, which a constructor
  // does not allow.
  Windows() {
    EXPECT_TRUE(t.platform.create_window(t.ctx.config.windows[0]));
    ViewBuilder watch;
    watch.label = "veille";
    EXPECT_TRUE(t.platform.add_child_view("main", watch, {0, 0}, {1, 1}));
    t.platform.clear_ops();
  }
  // The platform's effects, without the reads of the main window's place.
  std::vector<std::string> effects() {
    static const std::set<std::string> reads = {"inner_size", "scale_factor", "content_position"};
    std::vector<std::string> out;
    for (const std::string& op : t.platform.ops()) {
      // The operation's name is the text before the first space; with no space, find gives npos
      // and the whole entry is the name.
      if (!reads.count(op.substr(0, op.find(' ')))) out.push_back(op);
    }
    t.platform.clear_ops();
    return out;
  }
};

// Content place and inner size are physical pixels, the palette's position is logical, so both are
// divided by the scale first. In the first case, 200,100 and 2560 at scale 2 become 100,50 and
// 1280: x is 100 + (1280 - 560) / 2 = 460 and y is 50 + 56 = 106. A narrow window is not clamped:
// 100 + (400 - 560) / 2 = 20, left of the content's edge. Without a place or a size, the position
// falls back to 200,120.
TEST_F(Windows, PalettePlacement) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    PhysicalPoint content;
    PhysicalSize inner;
    double scale;
    const char* failing;
    LogicalPoint expected;
  };
  const Case cases[] = {
      {"centred, 12 below the toolbar", {200, 100}, {2560, 1680}, 2, "", {460, 106}},
      {"narrower than the palette", {100, 50}, {400, 700}, 1, "", {20, 106}},
      {"scale 0 counts as 1", {100, 50}, {1280, 840}, 0, "", {460, 106}},
      {"scale not finite counts as 1", {100, 50}, {1280, 840}, nan, "", {460, 106}},
      {"scale unreadable counts as 1", {100, 50}, {1280, 840}, 2, "scale_factor", {460, 106}},
      {"place unreadable", {100, 50}, {1280, 840}, 1, "content_position", {200, 120}},
      {"size unreadable", {100, 50}, {1280, 840}, 1, "inner_size", {200, 120}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    t.platform.set_window_geometry("main", c.inner, c.scale);
    t.platform.set_content_position("main", c.content);
    // An empty name means that nothing fails in this case.
    if (*c.failing) t.platform.fail(c.failing);
    open_palette(t.app);
    t.platform.clear_failures();
    auto palette = t.platform.window("palette");
    ASSERT_TRUE(palette && palette->spec.position);
    EXPECT_EQ(palette->spec.position->x, c.expected.x);
    EXPECT_EQ(palette->spec.position->y, c.expected.y);
    // The position is read from the spec a window was built with, so the palette must be gone
    // before the next case; an existing one would be moved instead of built.
    ASSERT_TRUE(t.platform.close_window("palette"));
    t.platform.pump();
  }
}

TEST_F(Windows, PaletteIsBuiltOnceThenMovedShownAndReset) {
  t.platform.set_window_geometry("main", {1280, 840}, 1);
  t.platform.set_content_position("main", {100, 50});
  open_palette(t.app);
  // The watch view is asked for its index before the window is created. This first opening
  // evaluates no ovOpen in the palette, unlike the later ones.
  EXPECT_EQ(effects(), (std::vector<std::string>{"eval veille window.__ovIndex&&__ovIndex()",
                                                 "create_window palette",
                                                 "set_window_event_handler palette"}));
  auto palette = t.platform.window("palette");
  ASSERT_TRUE(palette);
  const WindowSpec& spec = palette->spec;
  EXPECT_EQ(spec.url, app_page_url("/palette.html"));
  EXPECT_EQ(spec.title, "Rechercher");
  EXPECT_EQ(spec.size.width, 560);
  EXPECT_EQ(spec.size.height, 420);
  EXPECT_FALSE(spec.resizable);
  EXPECT_FALSE(spec.decorations);
  EXPECT_TRUE(spec.focused);
  EXPECT_EQ(spec.transient_for, "main");
  EXPECT_TRUE(spec.skip_taskbar);
  // A frame page: it shares the main window's frame process, never the portal's.
  EXPECT_EQ(spec.process_group, kFrameProcessGroup);

  // Every later opening moves, shows and resets the same window; the main window may have moved.
  t.platform.set_content_position("main", {300, 80});
  for (int i = 0; i < 2; ++i) {
    open_palette(t.app);
    // With the content now at 300,80 and scale 1, x is 300 + (1280 - 560) / 2 = 660 and y is 80 +
    // 56 = 136.
    EXPECT_EQ(effects(), (std::vector<std::string>{"eval veille window.__ovIndex&&__ovIndex()",
                                                   "set_window_position palette 660,136",
                                                   "show_window palette", "focus_window palette",
                                                   "eval palette window.ovOpen&&ovOpen()"}));
  }

  // Losing the focus hides it; no other event does.
  for (auto kind : {WindowEventKind::kFocusGained, WindowEventKind::kMoved,
                    WindowEventKind::kResized, WindowEventKind::kCloseRequested}) {
    t.platform.window_event("palette", kind);
  }
  // Pumped before checking that nothing happened, so that work queued by these events would show
  // up.
  t.platform.pump();
  EXPECT_TRUE(effects().empty());
  t.platform.window_event("palette", WindowEventKind::kFocusLost);
  t.platform.pump();
  EXPECT_EQ(effects(), std::vector<std::string>{"hide_window palette"});
  EXPECT_TRUE(t.platform.window_exists("palette"));
}

TEST_F(Windows, PaletteNeedsTheMainWindowAndRetriesAFailedBuild) {
  // Without the watch view the index is not asked for; a failed build registers nothing.
  ASSERT_TRUE(t.platform.close_view("veille"));
  t.platform.clear_ops();
  t.platform.fail("create_window");
  open_palette(t.app);
  // The failed attempt is logged too; the missing handler line is what shows that the opening
  // stopped there.
  EXPECT_EQ(effects(), std::vector<std::string>{"create_window palette"});
  t.platform.clear_failures();
  open_palette(t.app);
  EXPECT_EQ(effects(), (std::vector<std::string>{"create_window palette",
                                                 "set_window_event_handler palette"}));

  ASSERT_TRUE(t.platform.close_window("palette"));
  ASSERT_TRUE(t.platform.close_window("main"));
  t.platform.pump();
  t.platform.clear_ops();
  open_palette(t.app);
  hide_palette(t.app);
  // Reads the raw log, not effects(): without the main window, not even its geometry is asked for.
  EXPECT_TRUE(t.platform.ops().empty());
}

TEST_F(Windows, OneSettingsWindowTitledInTheLanguage) {
  t.state.shared_state.set({{"lang", "en"}});
  open_settings_window(t.app);
  open_settings_window(t.app);
  // The second opening only focuses the window that the first one built.
  EXPECT_EQ(effects(), (std::vector<std::string>{"create_window prefs", "focus_window prefs"}));
  auto prefs = t.platform.window("prefs");
  ASSERT_TRUE(prefs);
  const WindowSpec& spec = prefs->spec;
  EXPECT_EQ(spec.url, app_page_url("/prefs.html"));
  EXPECT_EQ(spec.title, "Settings");
  EXPECT_EQ(spec.size.width, 460);
  EXPECT_EQ(spec.size.height, 420);
  EXPECT_FALSE(spec.position);
  EXPECT_FALSE(spec.resizable);
  EXPECT_FALSE(spec.minimizable);
  EXPECT_FALSE(spec.maximizable);
  EXPECT_EQ(spec.process_group, kFrameProcessGroup);

  // Closed by the user, it is built again, in the language of the moment.
  ASSERT_TRUE(t.platform.close_window("prefs"));
  t.platform.pump();
  t.state.shared_state.set({{"lang", "pt"}});
  t.platform.clear_ops();
  open_settings_window(t.app);
  EXPECT_EQ(effects(), std::vector<std::string>{"create_window prefs"});
  EXPECT_EQ(t.platform.window("prefs")->spec.title, "Definições");
}

TEST_F(Windows, LookSettingsReachEveryPortalViewOnly) {
  for (const char* frame : {"palette", "prefs"}) {
    WindowSpec spec;
    spec.label = frame;
    spec.url = app_page_url("/x.html");
    ASSERT_TRUE(t.platform.create_window(spec));
  }
  // The prefixes "sp-" and "page-" decide, along with the exact names "content" and "detail". A
  // bare "page-" therefore counts, while "sp" and "pagex" do not.
  for (const char* label :
       {"content", "sp-1", "sp-12", "detail", "page-3", "page-", "sp", "pagex"}) {
    ViewBuilder view;
    view.label = label;
    ASSERT_TRUE(t.platform.add_child_view("main", view, {0, 0}, {10, 10}));
  }
  t.platform.clear_ops();
  apply_to_portal_views(t.app, {{"dense", true}, {"lang", "fr\u2028"}});
  std::vector<std::string> ops = effects();
  // Sorted so that the check does not depend on the order in which views are visited.
  std::sort(ops.begin(), ops.end());
  const std::string script = R"(window.__ovApply&&__ovApply({"dense":true,"lang":"fr\u2028"}))";
  EXPECT_EQ(ops, (std::vector<std::string>{"eval content " + script, "eval detail " + script,
                                           "eval page- " + script, "eval page-3 " + script,
                                           "eval sp-1 " + script, "eval sp-12 " + script}));
}

}  // namespace
}  // namespace orvane

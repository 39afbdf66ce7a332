/*
 * Exercises the functions that build, label, create and forget views, running them against a fake
 * platform instead of real windows. A test makes its own TestApp, usually puts up the main window
 * through open_main, calls the function under test, then checks two places: the shared state
 * (active view, view-to-space maps, counters) and what the platform holds or logged. Because
 * labels come from running counters in that state, the order of creating calls within a test
 * decides the names it expects. Failures are provoked by telling the platform which operation
 * should fail.
 */
#include <gtest/gtest.h>

#include "fake/app_fixture.h"
#include "frame/views.h"

namespace orvane {
namespace {

using fake::TestApp;

// The main window with the first content view, as set-up leaves them.
void open_main(TestApp& t, bool with_content = true) {
  // A failed ASSERT leaves only this helper, so the calling test still runs on after it.
  ASSERT_TRUE(t.platform.create_window(t.ctx.config.windows[0]));
  if (with_content) {
    ASSERT_TRUE(t.platform.add_child_view(
        "main", build_space_webview(t.app, "content", app_page_url("/index.html")), {68, 44},
        {1212, 770}));
  }
}

TEST(Views, ContentLabels) {
  struct Case {
    const char* label;
    bool content;
  };
  // The rule is the exact word "content" or the prefix "sp-". What follows the prefix is free,
  // even nothing or a letter, while "sp" without its hyphen, a longer word such as "content2" and
  // a capital letter are all refused.
  const Case cases[] = {{"content", true}, {"sp-", true},       {"sp-7", true},
                        {"sp-x", true},    {"content2", false}, {"sp", false},
                        {"detail", false}, {"page-1", false},   {"veille", false},
                        {"Content", false}};
  for (const Case& c : cases) EXPECT_EQ(is_content_label(c.label), c.content) << c.label;
}

TEST(Views, InitScriptsOfEachViewKind) {
  TestApp t;
  const std::string start = "window.__ovStart = \"" + portal_root_url() + "\";";
  struct Case {
    const char* flag;
    std::string script;
  };
  // The flag assignment is appended to the start script, so the portal root is already set when
  // the flag is. An empty flag must add nothing at all, not an assignment to a nameless property.
  const Case cases[] = {{"", start},
                        {"__ovPane", start + "window.__ovPane = true;"},
                        {"__ovSolo", start + "window.__ovSolo = true;"}};
  for (const Case& c : cases) {
    ViewBuilder b = build_content_webview(t.app, "x", "https://example.invalid/", c.flag);
    // Fatal on purpose: the next two lines index the list.
    ASSERT_EQ(b.init_scripts.size(), 2u);
    EXPECT_EQ(b.init_scripts[0], c.script);
    EXPECT_EQ(b.init_scripts[1], t.ctx.assets->desktop_script);
    EXPECT_FALSE(b.file_drop);
    EXPECT_EQ(b.user_agent, portal_user_agent());
    EXPECT_FALSE(b.on_page_load) << "only content views follow page loads";
  }
  EXPECT_TRUE(build_space_webview(t.app, "sp-1", portal_root_url()).on_page_load);
  EXPECT_EQ(portal_user_agent(),
            std::string(kDesktopBrowserAgent) + " OrvaneApp/" OV_PROJECT_VERSION " (linux)");
}

// The number comes from a running count and not from the views that are open: sp-1 is closed
// before the second call, yet that call gives sp-2.
TEST(Views, SpaceViewLabelsCountFromOneAndAreNeverReused) {
  TestApp t;
  open_main(t);
  EXPECT_EQ(create_space_view(t.app, "vex", portal_root_url()), "sp-1");
  ASSERT_TRUE(t.platform.close_view("sp-1"));
  EXPECT_EQ(create_space_view(t.app, "lun", portal_root_url()), "sp-2");
  auto spaces = t.state.view_spaces.get();
  EXPECT_EQ(spaces["sp-2"], "lun");
  // Hidden and parked off-screen until shown.
  auto v = t.platform.view("sp-2");
  ASSERT_TRUE(v);
  EXPECT_FALSE(v->visible);
  EXPECT_EQ(v->position.x, -20000);
}

TEST(Views, SpaceViewTakesTheActiveViewsLogicalSize) {
  TestApp t;
  open_main(t);
  // At scale 2.0 a width of 663.5 is 1327 device pixels. The new view must get 663.5 back, neither
  // doubled nor rounded to a whole number.
  t.platform.set_window_geometry("main", {2560, 1680}, 2.0);
  ASSERT_TRUE(t.platform.set_view_bounds("content", {68, 44}, {663.5, 770}));
  ASSERT_TRUE(create_space_view(t.app, "vex", portal_root_url()));
  EXPECT_EQ(t.platform.view("sp-1")->size.width, 663.5);
  EXPECT_EQ(t.platform.view("sp-1")->size.height, 770);

  // No active content view: the default size.
  t.state.active_view.set("sp-99");
  // sp-99 has the form of a content label but no view behind it, so there is no size to copy.
  ASSERT_TRUE(create_space_view(t.app, "lun", portal_root_url()));
  EXPECT_EQ(t.platform.view("sp-2")->size.width, 1000);
  EXPECT_EQ(t.platform.view("sp-2")->size.height, 700);
}

TEST(Views, NoSpaceViewWithoutMainWindowAndNothingCounted) {
  TestApp t;
  EXPECT_FALSE(create_space_view(t.app, "vex", portal_root_url()));
  // The main window is checked before a number is taken, so this refusal uses none up.
  EXPECT_EQ(t.state.space_view_count.get(), 0u);
  EXPECT_TRUE(t.state.view_spaces.get().empty());

  // A view that cannot be added leaves no label behind to hide the space.
  open_main(t);
  // Armed only after open_main, which adds a child view itself and would otherwise fail.
  t.platform.fail("add_child_view");
  EXPECT_FALSE(create_space_view(t.app, "vex", portal_root_url()));
  // Here the number is spent before the view is added, so the count stays at 1 although no view
  // exists.
  EXPECT_EQ(t.state.space_view_count.get(), 1u);
  EXPECT_TRUE(t.state.view_spaces.get().empty());
}

TEST(Views, ActiveContentView) {
  TestApp t;
  open_main(t);
  EXPECT_EQ(active_content_view(t.app), "content");
  t.state.active_view.set("content");
  EXPECT_EQ(active_content_view(t.app), "content");
  t.state.active_view.set("sp-4");  // a view that has been closed
  // A stale label yields no value; it does not fall back to "content", which is still open.
  EXPECT_FALSE(active_content_view(t.app));
  EXPECT_FALSE(is_active_view(t.app, "sp-4"));
}

TEST(Views, ForgetViewNeverClosesTheActiveView) {
  TestApp t;
  open_main(t);
  ASSERT_TRUE(create_space_view(t.app, "vex", portal_root_url()));
  // Both views get an entry in each map (sp-1 has its view_spaces entry from its creation), so the
  // final checks can show that entries go even where the view stays.
  t.state.view_page_spaces.with([](auto& m) {
    m["content"] = "home";
    m["sp-1"] = "vex";
  });
  t.state.view_spaces.with([](auto& m) { m["content"] = "home"; });

  forget_view(t.app, "content");  // the active content view
  EXPECT_TRUE(t.platform.view_exists("content"));
  forget_view(t.app, "sp-1");
  EXPECT_FALSE(t.platform.view_exists("sp-1"));
  forget_view(t.app, "sp-9");  // no such view: only the maps
  // Empty maps prove that "content" lost its entries although its view was kept open.
  EXPECT_TRUE(t.state.view_spaces.get().empty());
  EXPECT_TRUE(t.state.view_page_spaces.get().empty());
}

TEST(Views, ActionTargetIsTheFocusedPageWindow) {
  TestApp t;
  open_main(t);
  open_standalone_window(t.app, "https://vex.example.invalid/a");
  open_standalone_window(t.app, "https://vex.example.invalid/b");
  ASSERT_TRUE(t.platform.view_exists("page-1"));
  ASSERT_TRUE(t.platform.view_exists("page-2"));
  EXPECT_EQ(t.platform.view("page-2")->builder.init_scripts[0], start_script("__ovSolo"));
  EXPECT_TRUE(t.platform.view("page-2")->builder.follow_window_size);

  t.platform.set_window_focus("page-2", true);
  // The newest page window is not preferred as such: the answer follows the focus from page-2 to
  // page-1, and goes to the active content view once main has it.
  EXPECT_EQ(action_target_view(t.app), "page-2");
  t.platform.set_window_focus("page-1", true);
  EXPECT_EQ(action_target_view(t.app), "page-1");
  t.platform.set_window_focus("main", true);
  EXPECT_EQ(action_target_view(t.app), "content");
  // A focus state that cannot be read counts as not focused.
  t.platform.set_window_focus("page-1", true);
  // page-1 has the focus at this point, so "content" can only result from the failed query.
  t.platform.fail("is_focused");
  EXPECT_EQ(action_target_view(t.app), "content");
}

TEST(Views, StandaloneWindowThatCannotBeCreatedKeepsItsNumber) {
  TestApp t;
  open_main(t);
  t.platform.fail("create_window");
  open_standalone_window(t.app, "https://vex.example.invalid/a");
  t.platform.clear_failures();
  open_standalone_window(t.app, "https://vex.example.invalid/b");
  // The first attempt took number 1 and failed, so the second window is page-2 and page-1 stays
  // unused.
  EXPECT_FALSE(t.platform.window_exists("page-1"));
  EXPECT_TRUE(t.platform.window_exists("page-2"));
  auto w = t.platform.window("page-2");
  EXPECT_EQ(w->spec.size.width, 1100);
  EXPECT_EQ(w->spec.min_size->width, 560);
  EXPECT_EQ(w->spec.title, "Orvane");
}

TEST(Views, FocusMainWindow) {
  TestApp t;
  focus_main_window(t.app);  // no main window: nothing
  EXPECT_TRUE(t.platform.ops().empty());
  open_main(t, false);
  // Drops what open_main logged, because the comparison below covers the whole log, order
  // included: the window is restored before it is focused.
  t.platform.clear_ops();
  focus_main_window(t.app);
  EXPECT_EQ(t.platform.ops(),
            (std::vector<std::string>{"unminimize_window main", "focus_window main"}));
}

}  // namespace
}  // namespace orvane

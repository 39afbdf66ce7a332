/*
 * Feeds page loads and view switches to the space code on a fake platform, then compares the log
 * of platform calls and the maps in the state. For a view, `view_spaces` holds the space it serves
 * and `view_page_spaces` the space of its current page, which may be empty; `space_pages` holds
 * the last ordinary page of a space. An empty `active_view` stands for `content`. Queued tasks and
 * threads run in settle(), and timed work also needs advance() before it, so the order of these
 * calls decides what a test sees. Tests clear the log after set-up so that it holds just the step
 * under test.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/space_views.h"
#include "core/spaces.h"
#include "fake/app_fixture.h"
#include "frame/views.h"
#include "unit/portal_urls.h"

namespace orvane {
namespace {

using fake::TestApp;
using test::home_url;
using test::on_host;
using test::url;

constexpr LoadPhase kStart = LoadPhase::kStarted;
constexpr LoadPhase kDone = LoadPhase::kFinished;

// The main window (1280 x 840) with the chrome and the first content view, as set-up leaves them.
struct SpacesApp {
  TestApp t;
  // EXPECT is used because the ASSERT macros return from the function, which a constructor does
  // not allow; a failed set-up is reported and the test runs on.
  SpacesApp() {
    EXPECT_TRUE(t.platform.create_window(t.ctx.config.windows[0]));
    // The content view starts at 68,44 and takes the rest of the width, 1280 - 68 = 1212. Its
    // height of 770 ends at 814, which leaves 26 of the 840 below it. ShowSpaceViewOrder expects
    // the same rectangle from the layout code.
    t.platform.set_window_geometry("main", {1280, 840}, 1);
    EXPECT_TRUE(t.platform.add_child_view(
        "main", build_space_webview(t.app, "content", app_page_url("/index.html")), {68, 44},
        {1212, 770}));
  }
  // A hidden space view, as the dispatcher or the preloading would make it.
  std::string space_view(const std::string& space, const std::string& start) {
    // Labels are numbered in order of creation, `sp-1` then `sp-2`, and the tests below rely on
    // that. An empty label after a failure lets the test go on to its other checks.
    auto label = create_space_view(t.app, space, start);
    EXPECT_TRUE(label);
    return label.value_or("");
  }
  // Matches anywhere in the logged call and keeps the log's order, counting from the last
  // clear_ops().
  std::vector<std::string> ops_with(std::string_view part) {
    std::vector<std::string> out;
    for (const std::string& op : t.platform.ops()) {
      if (op.find(part) != std::string::npos) out.push_back(op);
    }
    return out;
  }
  std::vector<std::string> patches() { return ops_with("eval main window.ov&&ov("); }
  std::string served(const std::string& label) {
    auto map = t.state.view_spaces.get();
    auto it = map.find(label);
    return it == map.end() ? "<none>" : it->second;
  }
};

// The serialised keys come out sorted, so a test may list them in whatever order it likes.
std::string patch_op(const Json& patch) {
  return "eval main window.ov&&ov(" + to_compact(patch) + ")";
}

TEST(SpaceViews, PageLoadsOfTheActiveView) {
  SpacesApp a;
  // Fixes the clock so that the `ok` stamp of a finished portal load can be compared exactly.
  a.t.platform.set_now(1'000'000);
  a.t.state.shared_state.set({{"navs", {{"lun", Json::array()}, {"home", Json::array()}}}});

  // The start page is on no space: no `ok`, no preloading.
  a.t.platform.page_load("content", app_page_url("/index.html"), kDone);
  // A page on no space still gets an entry in `view_page_spaces`, an empty one, but none in
  // `view_spaces`.
  EXPECT_EQ(a.patches(), std::vector<std::string>{patch_op({{"loading", false}, {"space", ""}})});
  EXPECT_EQ(a.t.state.view_page_spaces.get().at("content"), "");
  EXPECT_EQ(a.served("content"), "<none>");
  EXPECT_TRUE(a.ops_with("__ovSide").empty()) << "the start page is no portal page";

  a.t.platform.clear_ops();
  a.t.platform.page_load("content", home_url("/"), kStart);
  // The space is already sent when the load starts, together with an emptied page title; `ok` and
  // the side lists wait for the finish.
  EXPECT_EQ(a.patches(), std::vector<std::string>{
                             patch_op({{"loading", true}, {"page", ""}, {"space", "home"}})});
  EXPECT_TRUE(a.ops_with("__ovSide").empty());

  a.t.platform.clear_ops();
  a.t.platform.page_load("content", home_url("/"), kDone);
  EXPECT_EQ(a.patches(), std::vector<std::string>{patch_op(
                             {{"loading", false}, {"ok", 1'000'000u}, {"space", "home"}})});
  EXPECT_EQ(a.served("content"), "home");
  EXPECT_EQ(a.t.state.space_pages.get().at("home").href(), home_url("/"));
  EXPECT_EQ(a.ops_with("__ovSide").size(), 1u) << "the side lists follow a finished load";
  // The first finished load of a space page in the active view sets the flag and spawns the thread
  // at once. The flag is what holds back a second thread on the loads below.
  EXPECT_TRUE(a.t.state.spaces_preloaded.get());
  EXPECT_EQ(a.ops_with("spawn_thread").size(), 1u);

  // Later loads never start the preloading again.
  a.t.platform.clear_ops();
  a.t.platform.page_load("content", on_host("vex", "/x"), kDone);
  a.t.platform.page_load("content", home_url("/"), kDone);
  EXPECT_TRUE(a.ops_with("spawn_thread").empty());

  // A load outside the portal reports no exchange with it and gets none of the user's lists.
  a.t.platform.clear_ops();
  a.t.platform.page_load("content", "https://example.com/", kDone);
  EXPECT_EQ(a.patches(), std::vector<std::string>{patch_op({{"loading", false}, {"space", ""}})});
  EXPECT_TRUE(a.ops_with("__ovSide").empty());

  // Run the preloading out so that its thread ends.
  a.t.platform.advance(6000);
  a.t.platform.settle();
  a.t.platform.advance(6000);
  a.t.platform.settle();
}

TEST(SpaceViews, PreloadingTimeline) {
  SpacesApp a;
  // Three known spaces and one unknown key. The turns go home, lun, tors, which is not the order
  // written here, and the numbers show that the values need not be lists.
  a.t.state.shared_state.set({{"navs", {{"tors", 1}, {"home", 2}, {"lun", 3}, {"x", 4}}}});
  a.t.platform.page_load("content", home_url("/"), kDone);
  // Lets the new thread get to its first wait before the clock moves, so that the 3 s count from
  // here.
  a.t.platform.settle();

  auto views = [&] { return a.t.platform.all_views(); };
  const std::vector<std::string> before = views();
  // One millisecond short of the first turn, to show that the wait is not cut short.
  a.t.platform.advance(2999);
  a.t.platform.settle();
  EXPECT_EQ(views(), before);

  // 3 s: home is served by `content` already; its turn is spent all the same.
  a.t.platform.advance(1);
  a.t.platform.settle();
  EXPECT_EQ(views(), before);

  // 6 s: lun, from its remembered page.
  remember_space_page(a.t.app, url(on_host("lun", "/notes/3")));
  a.t.platform.clear_ops();
  a.t.platform.advance(3000);
  a.t.platform.settle();
  auto lun = a.t.platform.view("sp-1");
  ASSERT_TRUE(lun);
  EXPECT_EQ(lun->url, on_host("lun", "/notes/3"));
  // A preloaded view is made hidden and far off to the left, and the active view stays as it was,
  // so the user sees no change.
  EXPECT_FALSE(lun->visible);
  EXPECT_EQ(lun->position.x, -20000);
  EXPECT_TRUE(a.ops_with("show_view").empty());
  EXPECT_EQ(a.t.state.active_view.get(), "");

  // 9 s: tors, from its entry address.
  a.t.platform.advance(3000);
  a.t.platform.settle();
  ASSERT_TRUE(a.t.platform.view("sp-2"));
  EXPECT_EQ(a.t.platform.view("sp-2")->url, space_entry_url("tors").href());
  EXPECT_EQ(a.served("sp-2"), "tors");
  // Twenty more turns of 3 s would fit in this time, enough to show a repeat or a view for `x`.
  a.t.platform.advance(60'000);
  a.t.platform.settle();
  EXPECT_FALSE(a.t.platform.view("sp-3")) << "each space once, the unknown key never";

  // A preloaded view follows its loads after the task that made it has ended.
  a.t.platform.page_load("sp-1", on_host("lun", "/notes/4"), kDone);
  EXPECT_EQ(a.t.state.view_page_spaces.get()["sp-1"], "lun");
}

TEST(SpaceViews, PreloadingWithoutRememberedSpacesStillHappensOnce) {
  SpacesApp a;
  // A string in place of the object gives no spaces to preload, yet the thread is still spawned
  // and counts as the one allowed.
  a.t.state.shared_state.set({{"navs", "not an object"}});
  a.t.platform.page_load("content", on_host("vex", "/"), kDone);
  a.t.platform.settle();
  a.t.platform.advance(10'000);
  a.t.platform.settle();
  EXPECT_EQ(a.ops_with("spawn_thread").size(), 1u);
  // The log was not cleared after set-up, so the one call found is the one from SpacesApp.
  EXPECT_EQ(a.ops_with("add_child_view").size(), 1u) << "only the content view";
  a.t.platform.page_load("content", on_host("lun", "/"), kDone);
  EXPECT_EQ(a.ops_with("spawn_thread").size(), 1u);
}

TEST(SpaceViews, InactiveViewsUpdateTheMapsButSendNoPatch) {
  SpacesApp a;
  // Made for vex and then loaded with a page of lun: the served space follows the page to another
  // space, and lun's remembered page is updated although the view is hidden.
  const std::string sp = a.space_view("vex", space_entry_url("vex").href());
  a.t.platform.clear_ops();
  a.t.platform.page_load(sp, on_host("lun", "/p"), kStart);
  a.t.platform.page_load(sp, on_host("lun", "/p"), kDone);
  EXPECT_TRUE(a.patches().empty());
  EXPECT_EQ(a.served(sp), "lun");
  EXPECT_EQ(a.t.state.view_page_spaces.get().at(sp), "lun");
  EXPECT_EQ(a.t.state.space_pages.get().at("lun").href(), on_host("lun", "/p"));
  // The finished load was on a space, but not in the active view, so it does not start the
  // preloading.
  EXPECT_FALSE(a.t.state.spaces_preloaded.get());

  // A page on no space: the page space is emptied, the served space kept.
  a.t.platform.page_load(sp, "https://" + test::portal_domain() + "/", kDone);
  EXPECT_EQ(a.served(sp), "lun");
  EXPECT_EQ(a.t.state.view_page_spaces.get().at(sp), "");
}

TEST(SpaceViews, DuplicateViewsOfOneSpace) {
  struct Case {
    const char* what;
    const char* active;  // "" for content
    const char* loads;
    const char* closed;
  };
  // content serves home, sp-1 vex, sp-2 lun; then `loads` finishes a page of vex.
  const Case cases[] = {
      {"the other one is active: the view that loaded goes", "sp-1", "content", "content"},
      {"the loading view is active: the other one goes", "", "content", "sp-1"},
      {"neither is active: the other one goes", "", "sp-2", "sp-1"},
  };
  for (const Case& c : cases) {
    SpacesApp a;
    a.t.platform.page_load("content", home_url("/"), kDone);
    a.space_view("vex", on_host("vex", "/"));
    a.space_view("lun", on_host("lun", "/"));
    // Set directly instead of through show_space_view, so that the case differs in the active view
    // alone and no layout or patch is involved.
    a.t.state.active_view.set(c.active);
    a.t.platform.page_load(c.loads, on_host("vex", "/projects"), kDone);
    // Both views exist until the main thread runs the task.
    EXPECT_TRUE(a.t.platform.view(c.closed)) << c.what;
    a.t.platform.settle();
    for (const char* label : {"content", "sp-1", "sp-2"}) {
      bool closed = std::string(label) == c.closed;
      // A view that goes must also lose its entry in `view_spaces`, and the two survivors must
      // keep theirs; a leftover entry would make a closed view look like the server of a space.
      EXPECT_EQ(!a.t.platform.view(label), closed) << c.what << ": " << label;
      EXPECT_EQ(a.served(label) == "<none>", closed) << c.what << ": " << label;
    }
  }
}

TEST(SpaceViews, ALateLoadOfAClosedViewChangesNothing) {
  // content serves home; sp-1 serves vex; sp-2, made for lun, lands on vex: sp-1 goes.
  SpacesApp a;
  a.t.platform.page_load("content", home_url("/"), kDone);
  const std::string first = a.space_view("vex", on_host("vex", "/"));
  const std::string second = a.space_view("lun", on_host("lun", "/"));
  // Both views now serve vex and neither is active, so the one that did not load, `first`, is
  // closed by the queued task.
  a.t.platform.page_load(second, on_host("vex", "/projects"), kDone);
  a.t.platform.settle();
  ASSERT_FALSE(a.t.platform.view(first));

  // The closed view's load, queued before its close, arrives after it.
  a.t.platform.late_page_load(first, on_host("vex", "/old"), kDone);
  a.t.platform.settle();
  EXPECT_TRUE(a.t.platform.view(second)) << "the surviving view stays";
  EXPECT_EQ(find_space_view(a.t.app, "vex"), second);
  EXPECT_EQ(a.served(first), "<none>");
  EXPECT_FALSE(a.t.state.view_page_spaces.get().count(first));
  EXPECT_EQ(a.t.state.space_pages.get().at("vex").href(), on_host("vex", "/projects"));
}

TEST(SpaceViews, TheActiveViewIsOnlyForgotten) {
  SpacesApp a;
  a.t.platform.page_load("content", home_url("/"), kDone);
  const std::string sp = a.space_view("vex", on_host("vex", "/"));
  a.t.platform.page_load(sp, home_url("/x"), kDone);  // sp-1 is the one to go
  // The choice of the view to close is made at the load, but the task runs later. It has to look
  // at the active view again, or it would close the page the user has just switched to.
  show_space_view(a.t.app, sp);                       // but it is active when the task runs
  a.t.platform.settle();
  EXPECT_TRUE(a.t.platform.view(sp));
  // The view stays open but loses its entries in both maps, so it no longer counts as a view of a
  // space.
  EXPECT_EQ(a.served(sp), "<none>");
  EXPECT_FALSE(a.t.state.view_page_spaces.get().count(sp));
  EXPECT_TRUE(a.ops_with("close_view").empty());
}

TEST(SpaceViews, ShowSpaceViewOrder) {
  SpacesApp a;
  const std::string sp = a.space_view("vex", on_host("vex", "/"));
  ASSERT_TRUE(a.t.platform.add_child_view(
      "main", build_content_webview(a.t.app, "detail", home_url("/d"), "__ovPane"), {0, 0},
      {100, 100}));
  // Together with the `detail` view this makes the pane count as open, which gives show_space_view
  // something to close first.
  a.t.state.detail_url.set(url(home_url("/d")));
  a.t.state.zoom_factor.set(1.25);
  a.t.platform.clear_ops();

  show_space_view(a.t.app, sp);
  const std::string side = R"(eval sp-1 window.__ovSide&&__ovSide({"favs":[],"recents":[]}))";
  // The order matters. The pane closes while `content` is still the active view, so the first
  // layout and focus go to `content`. Then the space patch turns the title to VEX, and the zoom is
  // set before the view appears. `sp-1` is shown before `content` is hidden, so a content view is
  // visible throughout. Each patch is followed by a title update, which is why the same title is
  // set repeatedly.
  EXPECT_EQ(a.t.platform.ops(), (std::vector<std::string>{
                                    // The detail pane closes, laid out around the view still shown.
                                    "hide_view detail",
                                    "navigate detail about:blank",
                                    "inner_size main",
                                    "scale_factor main",
                                    "set_view_bounds content 68,44 1212x770",
                                    "is_fullscreen main",
                                    patch_op({{"fs", false}, {"pane", nullptr}}),
                                    "set_title main Orvane",
                                    "focus_view content",
                                    // The new view's space, then the view itself.
                                    patch_op({{"space", "vex"}}),
                                    "set_title main Orvane VEX",
                                    "set_zoom sp-1 1.25",
                                    "show_view sp-1",
                                    "hide_view content",
                                    "inner_size main",
                                    "scale_factor main",
                                    "set_view_bounds sp-1 68,44 1212x770",
                                    "is_fullscreen main",
                                    patch_op({{"fs", false}, {"pane", nullptr}}),
                                    "set_title main Orvane VEX",
                                    "focus_view sp-1",
                                    patch_op({{"loading", false}}),
                                    "set_title main Orvane VEX",
                                    "eval sp-1 window.__ovReport&&__ovReport()",
                                    side,
                                }));
  EXPECT_EQ(a.t.state.active_view.get(), sp);

  // Already active: nothing at all.
  a.t.platform.clear_ops();
  show_space_view(a.t.app, sp);
  EXPECT_TRUE(a.t.platform.ops().empty());

  // Back to `content`: no zoom set, no space recorded for it, so no `space` patch.
  a.t.state.zoom_factor.set(0);
  a.t.platform.clear_ops();
  show_space_view(a.t.app, "content");
  EXPECT_TRUE(a.ops_with("set_zoom").empty());
  EXPECT_TRUE(a.ops_with("\"space\"").empty());
  EXPECT_EQ(a.t.state.active_view.get(), "content");
  EXPECT_FALSE(a.t.platform.view(sp)->visible);

  // A view loading in the background counts as loaded once shown, until its next load starts.
  a.t.platform.clear_ops();
  a.t.platform.page_load(sp, on_host("vex", "/p"), kStart);
  EXPECT_TRUE(a.patches().empty());
  show_space_view(a.t.app, sp);
  EXPECT_EQ(a.patches().back(), patch_op({{"loading", false}}));
  a.t.platform.page_load(sp, on_host("vex", "/p2"), kStart);
  EXPECT_EQ(a.patches().back(), patch_op({{"loading", true}, {"page", ""}, {"space", "vex"}}));
}

TEST(SpaceViews, GoToSpace) {
  struct Case {
    const char* what;
    bool existing;
    std::optional<std::string> address;
    std::optional<std::string> remembered;
    std::string expected_url;  // of the space's view afterwards
  };
  const std::string entry = space_entry_url("lun").href();
  const std::string first = on_host("lun", "/first");
  // The address counts differently for the two kinds of view. A new one opens it as given, even
  // /api/x, and prefers it to the remembered page. An existing one is navigated just for an
  // ordinary page and otherwise stays on /first.
  const Case cases[] = {
      {"new view at the entry address", false, std::nullopt, std::nullopt, entry},
      {"new view at the remembered page", false, std::nullopt, on_host("lun", "/r"),
       on_host("lun", "/r")},
      {"new view at the given address, as is", false, on_host("lun", "/api/x"),
       on_host("lun", "/r"), on_host("lun", "/api/x")},
      {"existing view, ordinary page: navigated", true, on_host("lun", "/p?q=1"), std::nullopt,
       on_host("lun", "/p?q=1")},
      {"existing view, interface address: dropped", true, on_host("lun", "/api/x"), std::nullopt,
       first},
      {"existing view, sign-in step: dropped", true, on_host("lun", "/cb?code=1"), std::nullopt,
       first},
      {"existing view, no address", true, std::nullopt, std::nullopt, first},
  };
  for (const Case& c : cases) {
    SpacesApp a;
    if (c.existing) a.space_view("lun", first);
    if (c.remembered) remember_space_page(a.t.app, url(*c.remembered));
    std::optional<Url> address;
    if (c.address) address = url(*c.address);
    go_to_space(a.t.app, "lun", address);
    auto label = find_space_view(a.t.app, "lun");
    ASSERT_TRUE(label) << c.what;
    // The first space view made gets `sp-1`, so this label also shows that an existing view was
    // reused and not joined by a second one.
    EXPECT_EQ(*label, "sp-1") << c.what;
    EXPECT_EQ(a.t.state.active_view.get(), "sp-1") << c.what;
    EXPECT_TRUE(a.t.platform.view("sp-1")->visible) << c.what;
    EXPECT_EQ(a.t.platform.view("sp-1")->url, c.expected_url) << c.what;
  }

  // A view that cannot be created shows nothing.
  SpacesApp a;
  // Set after SpacesApp has added `content`, so the failure hits the new space view alone.
  a.t.platform.fail("add_child_view");
  go_to_space(a.t.app, "tors");
  EXPECT_EQ(a.t.state.active_view.get(), "");
  EXPECT_TRUE(a.ops_with("show_view").empty());
}

TEST(SpaceViews, FindStopsAtAViewThatIsGone) {
  SpacesApp a;
  const std::string sp = a.space_view("tors", on_host("tors", "/"));
  EXPECT_EQ(find_space_view(a.t.app, "tors"), sp);
  // Closed at the platform directly and not by the space code, so the lookup has to check that the
  // view it has on record still exists.
  ASSERT_TRUE(a.t.platform.close_view(sp));
  EXPECT_FALSE(find_space_view(a.t.app, "tors"));
  EXPECT_FALSE(find_space_view(a.t.app, "vex"));
}

TEST(SpaceViews, HomeScriptRunsOnceOnTheNextHomePage) {
  SpacesApp a;
  const std::string sp = a.space_view("vex", on_host("vex", "/"));
  // The script waits in the state until a load meets three conditions: the view is active, the
  // page is on home and the load is finished. The next three loads each miss one of them.
  a.t.state.home_script.set("openNotifs()");
  a.t.platform.page_load("content", on_host("vex", "/x"), kDone);  // not home
  a.t.platform.page_load(sp, home_url("/"), kDone);                // not the active view
  a.t.platform.page_load("content", home_url("/"), kStart);        // not finished
  EXPECT_TRUE(a.ops_with("openNotifs").empty());
  a.t.platform.page_load("content", home_url("/"), kDone);
  // The second finished home page finds the script already cleared; the single logged call shows
  // that it ran for the first one.
  a.t.platform.page_load("content", home_url("/"), kDone);
  EXPECT_EQ(a.ops_with("openNotifs()"), std::vector<std::string>{"eval content openNotifs()"});
  EXPECT_FALSE(a.t.state.home_script.get());
  a.t.platform.settle();
}

}  // namespace
}  // namespace orvane

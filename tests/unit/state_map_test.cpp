/*
 * Follows a patch from the shared state map to the frame pages and the window title, and the side
 * lists to the active content view. apply_state_patch merges the patch into the map, sends the
 * patch itself to the open frame pages and sets the title from the merged map; set_state_key does
 * the same for one key, and a patch with `favs` or `recents` also pushes both lists. The helpers
 * for titles, look keys and lists are checked on plain JSON without an application. The others
 * read the fake platform's log, cleared after set-up.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/state_map.h"
#include "fake/app_fixture.h"
#include "frame/views.h"
#include "unit/portal_urls.h"

namespace orvane {
namespace {

using fake::TestApp;

// The main window (its frame view is `main`) and the first content view.
void open_main(TestApp& t) {
  // A failed ASSERT returns from this helper but not from the test that called it, which then goes
  // on without the view.
  ASSERT_TRUE(t.platform.create_window(t.ctx.config.windows[0]));
  ASSERT_TRUE(t.platform.add_child_view(
      "main", build_space_webview(t.app, "content", app_page_url("/index.html")), {68, 44},
      {1212, 770}));
}

std::vector<std::string> ops_starting(TestApp& t, std::string_view prefix) {
  std::vector<std::string> out;
  for (const std::string& op : t.platform.ops()) {
    // Starting the backwards search at 0 makes this a test of the prefix alone, so text further
    // inside a script does not match.
    if (op.rfind(prefix, 0) == 0) out.push_back(op);
  }
  return out;
}

TEST(StateMap, WindowTitleMatrix) {
  struct Case {
    Json map;
    std::string title;
  };
  // The page and its dash appear only if `page` is a non-empty string; a space that is absent,
  // empty or not a string gives the title of home. So page 7 with space lun is just "Orvane Lun".
  const Case cases[] = {
      {{{"page", "Projets"}, {"space", "vex"}}, "Projets — Orvane VEX"},
      {{{"page", ""}, {"space", "vex"}}, "Orvane VEX"},
      {{{"space", "tors"}}, "Orvane TORS"},
      {{{"page", "Projets"}}, "Projets — Orvane"},
      {{{"page", "Projets"}, {"space", ""}}, "Projets — Orvane"},
      {{{"page", "Projets"}, {"space", "home"}}, "Projets — Orvane"},
      {{{"page", "Projets"}, {"space", 3}}, "Projets — Orvane"},
      {{{"page", nullptr}, {"space", "lun"}}, "Orvane Lun"},
      {{{"page", 7}, {"space", "lun"}}, "Orvane Lun"},
      {Json::object(), "Orvane"},
  };
  for (const Case& c : cases) EXPECT_EQ(window_title(c.map), c.title) << c.map.dump();
}

TEST(StateMap, LookKeyChanges) {
  const Json map = {{"lang", "fr"}, {"dark", false}, {"zoom", 100}, {"acts", {{"new", "Créer"}}}};
  struct Case {
    Json patch;
    bool changes;
  };
  // A look key counts as changed when its new value differs from the one in the map, not because
  // the patch names it. A missing key and a null are different, so setting the absent `theme` to
  // null is a change.
  const Case cases[] = {
      {{{"lang", "fr"}}, false},  // same value again
      {{{"lang", "en"}}, true},
      {{{"dark", false}, {"zoom", 120}}, false},  // zoom is no look key
      {{{"dark", nullptr}}, true},
      {{{"acts", {{"new", "Créer"}}}}, false},
      {{{"acts", {{"new", nullptr}}}}, true},
      {{{"theme", nullptr}}, true},  // absent before, null now
      {{{"side", true}}, true},
      {{{"dense", 1}}, true},
      {{{"page", "x"}}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(changes_look_keys(map, c.patch), c.changes) << c.patch.dump();
  }
  // An integer never equals a float, also inside a value.
  const Json numeric = {{"acts", {{"n", 1}}}};
  EXPECT_TRUE(changes_look_keys(numeric, {{"acts", {{"n", 1.0}}}}));
  // Signed and unsigned integers of the same value do count as equal.
  EXPECT_FALSE(changes_look_keys(numeric, {{"acts", {{"n", 1u}}}}));
}

TEST(StateMap, PatchMergesBroadcastsAndSetsTheTitle) {
  TestApp t;
  open_main(t);
  t.state.shared_state.set({{"page", "Projets"}, {"space", "vex"}, {"usage", {{"p", 0.5}}}});
  t.platform.clear_ops();
  // U+2028 must reach the page as an escape: the patch is run as script, where older JavaScript
  // engines take the raw character for a line end inside a string. Page and space are not in the
  // patch, yet the title shows them because it is built from the merged map.
  apply_state_patch(t.app, {{"usage", nullptr}, {"zoom", 110}, {"t", "a\u2028b"}});

  // Only the chrome exists: the palette and settings windows are closed.
  EXPECT_EQ(t.platform.ops(),
            (std::vector<std::string>{
                R"(eval main window.ov&&ov({"t":"a\u2028b","usage":null,"zoom":110}))",
                "set_title main Projets — Orvane VEX"}));
  Json map = t.state.shared_state.get();
  ASSERT_TRUE(map.contains("usage")) << "a key set to null stays";
  EXPECT_TRUE(map["usage"].is_null());
  EXPECT_EQ(map["zoom"], 110);
}

TEST(StateMap, PatchReachesEveryOpenFramePageInOrder) {
  TestApp t;
  open_main(t);
  for (const char* label : {"palette", "prefs"}) {
    WindowSpec spec;
    spec.label = label;
    spec.url = app_page_url(std::string("/") + label + ".html");
    ASSERT_TRUE(t.platform.create_window(spec));
  }
  t.platform.fail("eval");  // a failing page does not stop the others
  t.platform.clear_ops();
  set_state_key(t.app, "unread", 2);
  // The order is fixed as main, prefs, palette, although the palette was created first. The calls
  // are logged even though each of them fails.
  EXPECT_EQ(ops_starting(t, "eval"), (std::vector<std::string>{
                                         "eval main window.ov&&ov({\"unread\":2})",
                                         "eval prefs window.ov&&ov({\"unread\":2})",
                                         "eval palette window.ov&&ov({\"unread\":2})",
                                     }));
  EXPECT_EQ(t.platform.window("main")->title, "Orvane");
}

TEST(StateMap, SideListsArePushedOnlyWhenThePatchCarriesThem) {
  TestApp t;
  open_main(t);
  const Json fav = {{"s", "vex"}, {"t", "A"}, {"u", "https://x/"}};
  // The string under `recents` is no list and is pushed as an empty one, which is what the
  // expected script holds.
  t.state.shared_state.set({{"favs", Json::array({fav})}, {"recents", "broken"}});
  const std::string push =
      R"(eval content window.__ovSide&&__ovSide({"favs":[{"s":"vex","t":"A","u":"https://x/"}],"recents":[]}))";
  t.platform.navigate("content", test::on_host("vex", "/projects"));

  t.platform.clear_ops();
  set_state_key(t.app, "zoom", 100);
  EXPECT_TRUE(ops_starting(t, "eval content").empty());

  // The same list again still pushes both lists.
  for (const char* key : {"favs", "recents"}) {
    t.platform.clear_ops();
    set_state_key(t.app, key, key == std::string("favs") ? Json::array({fav}) : Json::array());
    EXPECT_EQ(ops_starting(t, "eval content"), std::vector<std::string>{push}) << key;
  }

  // Only a portal page over https gets them.
  const std::string domain = test::portal_domain();
  // One page each for the ways to fall short: the domain stands in the path and not the host, the
  // scheme is http, or the page is the application's own.
  for (const std::string& page : {"https://outside.example/" + domain, "http://vex." + domain + "/",
                                  app_page_url("/index.html")}) {
    t.platform.navigate("content", page);
    t.platform.clear_ops();
    push_sidebar_lists(t.app);
    EXPECT_TRUE(ops_starting(t, "eval").empty()) << page;
  }

  // The side lists follow the active content view.
  t.state.active_view.set("sp-9");
  t.platform.clear_ops();
  push_sidebar_lists(t.app);
  EXPECT_TRUE(ops_starting(t, "eval").empty());
}

TEST(StateMap, StateArrayCopiesOnlyLists) {
  const Json map = {{"a", {1, 2}}, {"o", {{"k", 1}}}, {"s", "x"}, {"n", nullptr}};
  EXPECT_EQ(state_array(map, "a"), Json({1, 2}));
  // An object, a string, a null and a missing key all give an empty list, so a caller can rely on
  // getting an array.
  for (const char* key : {"o", "s", "n", "missing"}) {
    EXPECT_EQ(state_array(map, key), Json::array()) << key;
  }
}

}  // namespace
}  // namespace orvane

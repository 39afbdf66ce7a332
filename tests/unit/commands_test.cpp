#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "base/text.h"
#include "core/space_views.h"
#include "core/spaces.h"
#include "core/state_map.h"
#include "fake/app_fixture.h"
#include "frame/commands.h"
#include "frame/dispatcher.h"
#include "frame/setup.h"
#include "frame/views.h"
#include "portal_urls.h"

namespace orvane {
namespace {

using test::on_host;

struct Handler : ::testing::Test {
  fake::TestApp t;
  void SetUp() override { ASSERT_EQ(setup_app(t.app), std::nullopt); }

  Reply send(const std::string& label, const std::string& name, Json args) {
    Command cmd{name, std::move(args), label, "main", ""};
    if (auto url = t.platform.view_url(label)) cmd.page_url = *url;
    return handle_ipc_command(t.app, cmd);
  }
  Reply report(const std::string& label, Json s) { return send(label, "ov_state", {{"s", s}}); }
  Json map() { return t.state.shared_state.get(); }
  std::deque<std::string> waiting() {
    std::deque<std::string> ids;
    for (const GoTarget& target : t.state.go_targets.get().waiting) ids.push_back(target.id);
    return ids;
  }
  std::size_t threads() {
    return std::ranges::count_if(
        t.platform.ops(), [](const std::string& op) { return op.starts_with("spawn_thread"); });
  }
  void open_pane() {
    if (!t.platform.view_exists("detail")) {
      ASSERT_TRUE(t.platform.add_child_view(
          "main", build_content_webview(t.app, "detail", on_host("vex", "/d"), "__ovPane"), {0, 0},
          {100, 100}));
    }
    t.state.detail_url.set(test::url(on_host("vex", "/d")));
  }
};

TEST_F(Handler, BadArgumentsAnswerAnErrorAndChangeNothing) {
  const Json before = map();
  struct Case {
    const char* label;
    const char* name;
    Json args;
  };
  const Case cases[] = {
      {"main", "ov_go", Json::object()},
      {"main", "ov_go", {{"to", 3}}},
      {"main", "ov_go", {{"to", nullptr}}},
      {"main", "ov_go", Json::array()},
      {"prefs", "ov_prefs", {{"theme", 1}}},
      {"prefs", "ov_prefs", {{"lang", true}}},
      {"prefs", "ov_prefs", {{"dense", "yes"}}},
      {"content", "ov_state", Json::object()},
      {"content", "ov_state", {{"s", "page"}}},
      {"content", "ov_state", {{"s", Json::array()}}},
      {"content", "ov_menu", Json::object()},
      {"content", "ov_menu", {{"acts", {"a", 1}}}},
      {"content", "ov_menu", {{"acts", Json::array()}, {"link", 5}}},
      {"content", "ov_menu", {{"acts", Json::array()}, {"text", Json::object()}}},
      {"content", "ov_unknown", Json::object()},
  };
  for (const Case& c : cases) {
    t.platform.clear_ops();
    Reply r = send(c.label, c.name, c.args);
    EXPECT_EQ(r.kind, Reply::Kind::kError) << c.name << " " << c.args.dump();
    EXPECT_FALSE(r.error.empty());
    EXPECT_TRUE(t.platform.ops().empty()) << c.name << " " << c.args.dump();
  }
  EXPECT_EQ(t.platform.settle(), 0) << "nothing was dispatched";
  EXPECT_EQ(map(), before);
  // Null stands for an absent optional argument.
  EXPECT_EQ(send("prefs", "ov_prefs", {{"theme", nullptr}, {"dense", nullptr}}).kind,
            Reply::Kind::kJson);
}

TEST_F(Handler, GoAnswersBeforeItsTargetRuns) {
  t.platform.clear_ops();
  // At a user's pace every target runs, each after its own answer.
  for (const char* to : {"first", "second", "third"}) {
    Reply r = send("main", "ov_go", {{"to", to}});
    EXPECT_EQ(r.kind, Reply::Kind::kJson);
    EXPECT_TRUE(r.json.is_null());
    EXPECT_EQ(waiting(), std::deque<std::string>{to}) << "answered before its target ran";
    EXPECT_EQ(t.platform.settle(), 1) << "the target runs later, from the main queue";
    EXPECT_TRUE(waiting().empty());
  }
  EXPECT_EQ(threads(), 0u);

  // "close" from the palette only hides it and focuses the active view.
  t.platform.clear_ops();
  WindowSpec palette;
  palette.label = "palette";
  palette.url = app_page_url("/palette.html");
  ASSERT_TRUE(t.platform.create_window(palette));
  send("palette", "ov_go", {{"to", "close"}});
  EXPECT_EQ(t.platform.ops().back(), "focus_view content");
  EXPECT_EQ(t.platform.settle(), 0);
}

TEST_F(Handler, GoTargetsRunInOrderOnePerMainLoopTurn) {
  for (const char* to : {"a", "b", "c"}) send("content", "ov_go", {{"to", to}});
  EXPECT_EQ(waiting(), (std::deque<std::string>{"a", "b", "c"}));
  EXPECT_EQ(t.platform.queued(), 1u) << "one task on the main loop for all three";

  // Other main-loop work gets its turn between two targets.
  std::vector<std::string> seen;
  t.platform.post_main([&] { seen.push_back("other work"); });
  for (int turn = 0; turn < 4; ++turn) {
    const std::deque<std::string> before = waiting();
    EXPECT_TRUE(t.platform.pump_one());
    if (waiting().size() < before.size()) seen.push_back("target " + before.front());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"target a", "other work", "target b", "target c"}));
  EXPECT_TRUE(waiting().empty());
  EXPECT_EQ(t.platform.queued(), 0u);
}

TEST_F(Handler, GoFloodIsBoundedPerViewAndRecovers) {
  t.platform.clear_ops();
  constexpr std::size_t kBound = kMaxGoTargetsPerView;
  std::size_t answered = 0;
  for (std::size_t i = 0; i < 10 * kBound; ++i) {
    Reply r = send("content", "ov_go", {{"to", "t" + std::to_string(i)}});
    if (r.kind == Reply::Kind::kJson) {
      ++answered;
    } else {
      EXPECT_FALSE(r.error.empty());
    }
  }
  EXPECT_EQ(answered, kBound) << "the rest are refused while that many wait";
  EXPECT_EQ(waiting().size(), kBound);
  EXPECT_EQ(waiting().back(), "t" + std::to_string(kBound - 1)) << "the first ones kept";
  EXPECT_EQ(t.platform.queued(), 1u);
  EXPECT_EQ(threads(), 0u) << "no thread per call";

  // The frame's own click still gets in, after what was queued before it.
  EXPECT_EQ(send("main", "ov_go", {{"to", "click"}}).kind, Reply::Kind::kJson);
  EXPECT_EQ(waiting().back(), "click");

  EXPECT_EQ(t.platform.settle(), static_cast<int>(kBound + 1)) << "one task per target";
  EXPECT_TRUE(waiting().empty());
  EXPECT_EQ(send("content", "ov_go", {{"to", "again"}}).kind, Reply::Kind::kJson);
  EXPECT_EQ(t.platform.settle(), 1);
}

// The operations of the page's targets that act beyond the page, once they ran.
std::vector<std::string> beyond_page_ops(fake::FakePlatform& platform) {
  platform.settle();
  constexpr std::string_view kBeyond[] = {"open_external", "create_window",        "print",
                                          "popup_menu",    "clipboard_write_text", "pick_file",
                                          "build_updater", "install_update"};
  std::vector<std::string> out;
  for (const std::string& op : platform.ops()) {
    if (std::ranges::any_of(kBeyond, [&](std::string_view name) { return op.starts_with(name); })) {
      out.push_back(op);
    }
  }
  platform.clear_ops();
  return out;
}

TEST_F(Handler, PageTargetsActingBeyondThePageNeedOnePressInTheirView) {
  const std::string page = on_host("vex", "/p");
  ASSERT_TRUE(t.platform.navigate("content", page));
  // Each target with the operation it comes to.
  const std::pair<std::string, std::string> targets[] = {
      {"ext:https://outside.test/x", "open_external"},
      {"help", "open_external"},
      {"mail", "open_external"},
      {"win:" + page, "create_window"},
      {"win", "create_window"},
      {"prefs", "create_window prefs"},
      {"palette", "create_window palette"},
      {"print", "print content"},
      {"recents", "popup_menu"},
      {"copy:text", "clipboard_write_text"},
      {"act:import", "pick_file"},
      {"restart", "install_update"},
      {"update", "build_updater"},  // once no update waits for a restart
  };
  auto wait_for_restart = [&] { t.state.pending_update.set(PendingUpdate{UpdateOffer{}, "zip"}); };
  wait_for_restart();
  t.platform.clear_ops();

  // No press: refused, whatever the page repeats; its other targets run.
  for (const auto& [to, op] : targets) {
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(send("content", "ov_go", {{"to", to}}).kind, Reply::Kind::kError) << to;
  }
  EXPECT_EQ(send("content", "ov_go", {{"to", "zoom_in"}}).kind, Reply::Kind::kJson);
  EXPECT_EQ(beyond_page_ops(t.platform), std::vector<std::string>{});

  // A press in another view admits nothing here.
  open_pane();
  t.platform.user_input("detail");
  EXPECT_EQ(send("content", "ov_go", {{"to", "win"}}).kind, Reply::Kind::kError);

  // One press, one target, within the window of time after it.
  for (const auto& [to, op] : targets) {
    t.platform.user_input("content");
    t.platform.advance(kUserInputWindowMs);
    int admitted = 0;
    for (int i = 0; i < 30; ++i) {
      admitted += send("content", "ov_go", {{"to", to}}).kind == Reply::Kind::kJson ? 1 : 0;
    }
    EXPECT_EQ(admitted, 1) << to;
    const std::vector<std::string> ops = beyond_page_ops(t.platform);
    EXPECT_TRUE(!ops.empty() && ops.front().starts_with(op))
        << to << ": " << testing::PrintToString(ops);
  }
  t.platform.user_input("content");
  t.platform.advance(kUserInputWindowMs + 1);
  EXPECT_EQ(send("content", "ov_go", {{"to", "help"}}).kind, Reply::Kind::kError) << "too late";
  // A press's age runs on a clock that never steps back: a spent press stays spent once it is
  // old, whatever the wall clock is set to.
  t.platform.user_input("content");
  EXPECT_EQ(send("content", "ov_go", {{"to", "help"}}).kind, Reply::Kind::kJson);
  EXPECT_EQ(beyond_page_ops(t.platform).size(), 1u);
  t.platform.advance(kUserInputWindowMs + 1);
  t.platform.set_now(t.platform.now_ms() - kUserInputWindowMs - 1000);
  EXPECT_EQ(send("content", "ov_go", {{"to", "help"}}).kind, Reply::Kind::kError);
  EXPECT_EQ(beyond_page_ops(t.platform), std::vector<std::string>{});

  // The frame's own pages, the menus and the context menu act for the user.
  wait_for_restart();
  for (const auto& [to, op] : targets) {
    EXPECT_EQ(send("main", "ov_go", {{"to", to}}).kind, Reply::Kind::kJson) << to;
  }
  beyond_page_ops(t.platform);
  dispatch_menu_choice(t.app, "print");
  dispatch_menu_choice(t.app, bind_menu_id("content", "copy:text"));
  EXPECT_EQ(beyond_page_ops(t.platform).size(), 2u);
}

// A page's own print call opens the print dialog as its print() does: for its user's press, once,
// and not for one given in the print dialog itself.
TEST_F(Handler, APagesPrintCallNeedsItsUsersPress) {
  auto print = [&] { return send("content", "ov_print", Json::object()).kind; };
  EXPECT_EQ(print(), Reply::Kind::kError) << "no press";
  t.platform.user_input("content");
  EXPECT_EQ(print(), Reply::Kind::kJson);
  EXPECT_EQ(print(), Reply::Kind::kError) << "the same press";
  t.platform.user_input("content", true);
  EXPECT_EQ(print(), Reply::Kind::kError) << "a press in its print dialog";
  t.platform.user_input("detail");
  EXPECT_EQ(print(), Reply::Kind::kError) << "a press elsewhere";
  const auto prints = std::ranges::count_if(
      t.platform.ops(), [](const std::string& op) { return op.starts_with("print content"); });
  EXPECT_EQ(prints, 1);
}

// A portal page that switches the space away and back with no press of its user changes only
// what the main window shows: the user typing in another window keeps the keyboard. Its user's
// press brings the main window forward for one switch, as does the frame's own page for each.
TEST(Commands, ASpaceSwitchOfAPageAloneTakesNoKeyboard) {
  struct Case {
    const char* what;
    const char* label;
    bool press;
    bool main_focused;
    int forwards;      // the main window unminimised and focused
    int view_focuses;  // the views switched to given the keyboard
    bool press_left;   // a window of the page is still admitted afterwards
  };
  const Case cases[] = {
      {"the page alone, the user in another window", "content", false, false, 0, 0, false},
      {"the page alone, the main window has the keyboard", "content", false, true, 0, 2, false},
      // The press goes to the first switch; the second finds the main window forward.
      {"the page on its user's press", "content", true, false, 1, 2, false},
      {"the frame's page", "main", false, false, 2, 2, false},
  };
  for (const Case& c : cases) {
    fake::TestApp app;
    ASSERT_EQ(setup_app(app.app), std::nullopt);
    app.platform.settle();
    auto go = [&](const char* label, const char* to) {
      Command cmd{"ov_go", {{"to", to}}, label, "main", ""};
      return handle_ipc_command(app.app, cmd).kind;
    };
    app.platform.set_window_focus("main", c.main_focused);
    if (c.press) app.platform.user_input("content");
    app.platform.clear_ops();
    EXPECT_EQ(go(c.label, "lun"), Reply::Kind::kJson) << c.what;
    EXPECT_EQ(go(c.label, "vex"), Reply::Kind::kJson) << c.what;
    app.platform.settle();
    EXPECT_EQ(app.state.shared_state.get().value("space", ""), "vex") << c.what;
    auto count = [&](const std::string& part) {
      return std::ranges::count_if(app.platform.ops(),
                                   [&](const std::string& op) { return op.starts_with(part); });
    };
    EXPECT_EQ(count("focus_window main"), c.forwards) << c.what;
    EXPECT_EQ(count("unminimize_window main"), c.forwards) << c.what;
    EXPECT_EQ(count("focus_view sp-"), c.view_focuses) << c.what;
    EXPECT_EQ(go("content", "win") == Reply::Kind::kJson, c.press_left) << c.what;
  }
}

TEST_F(Handler, HelloAnswersTheWholeMap) {
  Reply r = send("main", "ov_hello", nullptr);
  EXPECT_EQ(r.json, map());
  EXPECT_EQ(r.json["v"], OV_PROJECT_VERSION);
}

TEST_F(Handler, PickedFileOnlyForTheViewThatAskedOnce) {
  t.state.picked_file.set(PickedFile{"content", "a,b\n1,2\n"});
  // No file is null, not zero bytes: an empty file is a file.
  Reply other = send("detail", "ov_picked", nullptr);
  EXPECT_EQ(other.kind, Reply::Kind::kJson);
  EXPECT_TRUE(other.json.is_null());
  Reply file = send("content", "ov_picked", nullptr);
  EXPECT_EQ(file.kind, Reply::Kind::kBytes);
  EXPECT_EQ(file.bytes, "a,b\n1,2\n");
  EXPECT_TRUE(send("content", "ov_picked", nullptr).json.is_null()) << "taken by the first call";

  t.state.picked_file.set(PickedFile{"content", ""});
  Reply empty = send("content", "ov_picked", nullptr);
  EXPECT_EQ(empty.kind, Reply::Kind::kBytes);
  EXPECT_EQ(empty.bytes, "");
}

TEST_F(Handler, ReportsRoutedBySender) {
  open_pane();
  // The detail view: focus and pane title only.
  report("detail", {{"foc", true}, {"title", nullptr}, {"href", on_host("vex", "/x")}, {"ok", 1}});
  EXPECT_TRUE(t.state.detail_focused.get());
  EXPECT_TRUE(map()["paneTitle"].is_null());
  EXPECT_FALSE(map().contains("href"));
  EXPECT_FALSE(map().contains("ok"));
  report("detail", {{"foc", "no"}});
  EXPECT_TRUE(t.state.detail_focused.get()) << "a foc of another type is ignored";

  // A standalone page window: its window title.
  open_standalone_window(t.app, on_host("lun", "/budgets"));
  report("page-1", {{"title", "Budget"}});
  EXPECT_EQ(t.platform.window("page-1")->title, "Budget — Orvane Lun");
  report("page-1", {{"title", 7}});
  EXPECT_EQ(t.platform.window("page-1")->title, "Budget — Orvane Lun");

  // A hidden space view: nothing, not even `ok`.
  ASSERT_TRUE(create_space_view(t.app, "tors", on_host("tors", "/")));
  const Json before = map();
  report("sp-1", {{"ok", true}, {"page", "Hidden"}, {"href", on_host("tors", "/a")}});
  EXPECT_EQ(map(), before);

  // The active content view: the plain keys, `ok`, `href` and `space`.
  report("content", {{"ok", false},
                     {"page", "Projets"},
                     {"usage", nullptr},
                     {"href", on_host("vex", "/projects#top")}});
  Json m = map();
  EXPECT_EQ(m["ok"], t.platform.now_ms());
  EXPECT_EQ(m["page"], "Projets");
  EXPECT_TRUE(m.contains("usage") && m["usage"].is_null());
  EXPECT_EQ(m["href"], on_host("vex", "/projects"));
  EXPECT_EQ(m["space"], "vex");
  EXPECT_EQ(t.platform.window("main")->title, "Projets — Orvane VEX");
}

TEST_F(Handler, OnlyHttpsPortalPagesBecomeAStartAddress) {
  struct Case {
    std::string href;   // reported by the active content view
    std::string opens;  // where the preloaded tors view then starts
  };
  const std::string entry = space_entry_url("tors").href();
  const std::string domain = test::portal_domain();
  const Case cases[] = {
      {"http://tors." + domain + "/projects", entry},
      {"ovapp://tors." + domain + "/chrome.html", entry},
      {on_host("tors", "/projects"), on_host("tors", "/projects")},
  };
  for (const Case& c : cases) {
    fake::TestApp fresh;
    ASSERT_EQ(setup_app(fresh.app), std::nullopt);
    Command cmd{"ov_state", {{"s", {{"href", c.href}}}}, "content", "main", on_host("vex", "/")};
    handle_ipc_command(fresh.app, cmd);
    preload_space_task(fresh.app, "tors");
    auto view = fresh.platform.view("sp-1");
    ASSERT_TRUE(view) << c.href;
    EXPECT_EQ(view->url, c.opens) << c.href;
  }
}

// `count` copies of a two-byte character, so that a cut by bytes would show.
std::string letters(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += "\xC3\xA9";
  return out;
}

TEST_F(Handler, ReportedTextIsBounded) {
  fake::TempDir dir;
  t.platform.set_data_dir(dir.path.string());
  open_pane();
  open_standalone_window(t.app, on_host("lun", "/budgets"));
  const std::string huge = letters(1 << 20);

  report("detail", {{"title", huge}});
  EXPECT_EQ(map()["paneTitle"], letters(kMaxStoredTextChars));
  report("page-1", {{"title", huge}});
  EXPECT_EQ(t.platform.window("page-1")->title, letters(kMaxNativeTextChars) + " — Orvane Lun");

  const std::string page = on_host("vex", "/projects/4");
  Json many = Json::array();
  for (int i = 0; i < 1000; ++i) many.push_back({{"key", "k"}});
  report("content", {{"href", page},
                     {"page", huge},
                     {"title", huge},
                     {"usage", many},
                     {"acts", {{"new", huge}, {huge, 1}}}});
  Json m = map();
  EXPECT_EQ(m["page"], letters(kMaxStoredTextChars));
  EXPECT_EQ(m["title"], letters(kMaxStoredTextChars));
  EXPECT_EQ(m["acts"], Json({{"new", letters(kMaxStoredTextChars)}})) << "an over-long name goes";
  ASSERT_TRUE(m["usage"].is_array());
  EXPECT_EQ(m["usage"].size(), kMaxStoredValues / 2) << "each member spends two values";
  EXPECT_EQ(t.platform.window("main")->title, letters(kMaxNativeTextChars) + " — Orvane VEX");

  // The recents and so the navigation file get the bounded title.
  EXPECT_EQ(m["recents"][0],
            Json({{"s", "vex"}, {"t", letters(kMaxStoredTextChars)}, {"u", page}}));
  EXPECT_LT(std::filesystem::file_size(dir.path / "navigation.json"), 4096u);

  // An over-long address is refused whole: a cut one would name another page.
  const std::string long_page = on_host("vex", "/" + std::string(kMaxAddressBytes, 'a'));
  report("content", {{"href", long_page}, {"title", "Long"}});
  EXPECT_EQ(map()["href"], page);
  EXPECT_EQ(map()["recents"].size(), 1u);
}

TEST_F(Handler, PathChangesCloseThePane) {
  struct Step {
    Json href;  // what the report carries
    bool pane_open_after;
  };
  const Step steps[] = {
      {on_host("vex", "/a"), true},        // the first report never closes the pane
      {on_host("vex", "/a?q=2#f"), true},  // query and fragment are not the path
      {on_host("vex", "/a/"), false},      // a trailing slash is another path
      {"not an address", true},            // does not parse: nothing changes
      {on_host("vex", "/a/"), true},       // same path as the last good one
      {12, true},                          // not a text
      {on_host("lun", "/b"), false},
  };
  for (const Step& step : steps) {
    if (!t.state.detail_url.get()) open_pane();
    report("content", {{"href", step.href}});
    EXPECT_EQ(t.state.detail_url.get().has_value(), step.pane_open_after) << step.href.dump();
  }
  EXPECT_EQ(map()["href"], on_host("lun", "/b"));

  // The keyboard goes back to the page only inside a main window that has it.
  for (bool focused : {false, true}) {
    open_pane();
    t.platform.set_window_focus("main", focused);
    t.platform.clear_ops();
    report("content", {{"href", on_host("lun", focused ? "/d" : "/c")}});
    EXPECT_FALSE(t.state.detail_url.get());
    EXPECT_EQ(std::ranges::count(t.platform.ops(), "focus_view content"), focused ? 1 : 0);
  }
}

TEST_F(Handler, ReportListsAreSaved) {
  fake::TempDir dir;
  t.platform.set_data_dir(dir.path.string());
  report("content", {{"href", on_host("vex", "/projects/4")},
                     {"title", "Projet 4"},
                     {"nav", {{{"t", "Projets"}, {"u", on_host("vex", "/projects")}}}}});
  Json m = map();
  ASSERT_TRUE(m["recents"].is_array());
  EXPECT_EQ(m["recents"][0]["u"], on_host("vex", "/projects/4"));
  EXPECT_EQ(m["navs"]["vex"][0]["t"], "Projets");
  EXPECT_TRUE(std::filesystem::exists(dir.path / "navigation.json"));
}

TEST(Commands, SupportedLanguages) {
  for (const char* lang : {"fr", "en", "pt"}) EXPECT_TRUE(is_supported_lang(lang));
  for (const char* lang : {"", "FR", "en-GB", "de", "f"}) EXPECT_FALSE(is_supported_lang(lang));
}

}  // namespace
}  // namespace orvane

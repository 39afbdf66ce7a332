/*
 * Runs the application's start-up on a fake platform and checks what it leaves behind: shared
 * state, windows and views, the order of platform calls and the answer to a failure. The fake logs
 * calls as text, so a test can set up, clear that log, send an event and read what the event
 * caused. Tests of setup_app work on the fixture's application record, while those of run_app need
 * only a platform, since run_app builds the record itself.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/startup.h"
#include "fake/app_fixture.h"
#include "frame/setup.h"
#include "frame/views.h"
#include "services/watch.h"

namespace orvane {
namespace {

using fake::TempDir;
using fake::TestApp;

// Parent folders are made first because an ofstream creates only the file; the unnamed stream
// closes at the end of its statement, so the text is written out before set-up reads it.
void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(Setup, NavigationFileAtStart) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no file at all
    Json expected;                    // the state map after set-up
  };
  // `fs` and `pane` come from the first layout at the end of set-up.
  const Json base = {{"os", "linux"}, {"v", OV_PROJECT_VERSION}, {"fs", false}, {"pane", nullptr}};
  // Lays `extra` over a copy of `base`, so a case names only the keys the file adds. The whole map
  // is compared: `zzz` is missing from its case's expectation, so an unknown key must not get
  // through.
  auto with = [&](Json extra) {
    Json m = base;
    m.update(extra);
    return m;
  };
  const Case cases[] = {
      {"no file", std::nullopt, base},
      {"a list", "[1,2]", base},
      {"a bare value", "42", base},
      {"only favs", R"({"favs":[]})", with({{"favs", Json::array()}})},
      {"a number under recents", R"({"recents":5,"zzz":1})", with({{"recents", 5}})},
      {"all four", R"({"favs":[],"navs":{},"paneW":null,"recents":[]})",
       with({{"favs", Json::array()},
             {"navs", Json::object()},
             {"paneW", nullptr},
             {"recents", Json::array()}})},
  };
  for (const Case& c : cases) {
    TestApp t;
    TempDir dir;
    // Has to precede set-up, which reads navigation.json from this folder.
    t.platform.set_data_dir(dir.path.string());
    if (c.file) write_file(dir.path / "navigation.json", *c.file);
    ASSERT_EQ(setup_app(t.app), std::nullopt) << c.name;
    EXPECT_EQ(t.state.shared_state.get(), c.expected) << c.name;
  }
}

TEST(Setup, WindowsViewsAndOrder) {
  TestApp t;
  ASSERT_EQ(setup_app(t.app), std::nullopt);
  auto content = t.platform.view("content");
  ASSERT_TRUE(content);
  EXPECT_EQ(content->url, app_page_url("/index.html"));
  EXPECT_TRUE(content->builder.on_page_load);
  // Portal views share a web process; the frame page is kept apart from them.
  EXPECT_EQ(content->builder.process_group, kPortalProcessGroup);
  EXPECT_EQ(build_content_webview(t.app, "page-1", portal_root_url(), "__ovSolo").process_group,
            kPortalProcessGroup);
  EXPECT_EQ(t.ctx.config.windows.front().process_group, kFrameProcessGroup);
  EXPECT_NE(std::string(kFrameProcessGroup), std::string(kPortalProcessGroup));

  // The platform calls that matter come in this order; last, with the window up, a release
  // started by a restart confirms that it runs.
  const std::vector<std::string> order = {"add_notification_listener",
                                          "listen_event deep-link://new-url",
                                          "create_window main",
                                          "add_child_view main content",
                                          "focus_view content",
                                          "spawn_thread",
                                          "set_window_event_handler main",
                                          "confirm_update"};
  std::vector<std::string> seen;
  for (const std::string& op : t.platform.ops()) {
    for (const std::string& want : order) {
      // A prefix match, as logged calls may go on with arguments. Calls not in `order` are
      // skipped, but a listed one made twice lands in `seen` twice and fails the comparison.
      if (op.rfind(want, 0) == 0) seen.push_back(want);
    }
  }
  EXPECT_EQ(seen, order);

  EXPECT_FALSE(t.platform.view("veille")) << "not before the first page";
  t.platform.page_load("content", portal_root_url(), LoadPhase::kFinished);
  t.platform.settle();
  auto veille = t.platform.view("veille");
  ASSERT_TRUE(veille);
  EXPECT_EQ(veille->url, portal_root_url());
  EXPECT_EQ(veille->position.x, 0);
  EXPECT_EQ(veille->size.width, 1);
  EXPECT_EQ(veille->size.height, 1);
  EXPECT_EQ(veille->builder.init_scripts,
            std::vector<std::string>{std::string(t.ctx.assets->veille_script)});
  EXPECT_FALSE(veille->builder.on_page_load);
  EXPECT_FALSE(veille->builder.download_handler);
  EXPECT_EQ(veille->builder.process_group, kPortalProcessGroup);
}

TEST(Setup, WatchViewComesWithTheFirstPage) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, LoadPhase>> loads;  // of the content view
    std::uint64_t wait_ms;
    int watch_views;  // times the watch view was added
  };
  // A finished load of the app's own start page does not bring the watch view, nor does a portal
  // page that has only started; it then comes once kWatchFirstWaitMs has passed.
  const std::string start = app_page_url("/index.html");
  const std::string home = portal_root_url();
  const Case cases[] = {
      {"nothing loaded yet", {}, 0, 0},
      {"a portal page started", {{start, LoadPhase::kFinished}, {home, LoadPhase::kStarted}}, 0, 0},
      {"a portal page finished", {{home, LoadPhase::kFinished}}, 0, 1},
      {"a failed outside page finished", {{"https://other.invalid/", LoadPhase::kFinished}}, 0, 1},
      {"later pages add nothing",
       {{home, LoadPhase::kFinished}, {home, LoadPhase::kFinished}},
       kWatchFirstWaitMs,
       1},
      {"no page in time: at the first poll", {{start, LoadPhase::kFinished}}, kWatchFirstWaitMs, 1},
  };
  for (const Case& c : cases) {
    TestApp t;
    ASSERT_EQ(setup_app(t.app), std::nullopt) << c.name;
    for (const auto& [url, phase] : c.loads) t.platform.page_load("content", url, phase);
    // Work set off by the loads is done before the clock moves; the second settle does the same
    // for what the wait set off.
    t.platform.settle();
    t.platform.advance(c.wait_ms);
    t.platform.settle();
    int added = 0;
    for (const std::string& op : t.platform.ops())
      added += op.starts_with("add_child_view main veille");
    EXPECT_EQ(added, c.watch_views) << c.name;
  }
}

TEST(Setup, FailuresOfWindowsAndViews) {
  struct Case {
    const char* op;
    bool fails;
  };
  // The window and its content view are needed to start; without the focus or the window's event
  // handler, set-up still succeeds.
  const Case cases[] = {{"create_window", true},
                        {"add_child_view", true},
                        {"focus_view", false},
                        {"set_window_event_handler", false}};
  for (const Case& c : cases) {
    TestApp t;
    t.platform.fail(c.op);
    EXPECT_EQ(setup_app(t.app).has_value(), c.fails) << c.op;
  }
}

TEST(Setup, WatchViewPolicies) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {{"https://app.example.invalid/", true},
                        {"http://app.example.invalid/", false},
                        {"about:blank", false},
                        {"data:text/html,x", false},
                        {"ovapp://local/index.html", false}};
  for (const Case& c : cases) {
    auto url = parse_url(c.url);
    // Every address must parse, so a refusal below comes from the policy and not from a malformed
    // address.
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(allow_https_only(*url), c.allowed) << c.url;
    EXPECT_EQ(deny_new_window(*url), NewWindowAnswer::kDeny);
  }
}

TEST(Setup, MainWindowEvents) {
  TestApp t;
  ASSERT_EQ(setup_app(t.app), std::nullopt);
  for (auto kind : {WindowEventKind::kMoved, WindowEventKind::kFocusLost,
                    WindowEventKind::kFocusGained, WindowEventKind::kCloseRequested}) {
    // Drops the calls of set-up and of the previous event, so that what is logged comes from this
    // event alone.
    t.platform.clear_ops();
    t.platform.window_event("main", kind);
    EXPECT_TRUE(t.platform.ops().empty()) << "no layout for this event";
  }
  t.platform.clear_ops();
  t.platform.window_event("main", WindowEventKind::kResized);
  EXPECT_FALSE(t.platform.ops().empty());
  EXPECT_FALSE(t.platform.exit_code());

  // With a second window still open, closing the main one must end the application with code 0.
  open_standalone_window(t.app, portal_root_url());
  ASSERT_TRUE(t.platform.close_window("main"));
  t.platform.pump();
  EXPECT_EQ(t.platform.exit_code(), 0);
}

TEST(Startup, FacilitiesInOrderThenSetUp) {
  TestApp t;  // only its platform is used: run_app builds its own record
  // On the fake, run_app returns while the main window is still up, so the checks below look at a
  // started application.
  EXPECT_EQ(run_app(t.platform), 0);
  EXPECT_EQ(t.platform.facilities(),
            (std::vector<std::string>{"single_instance", "deep_links", "opener",
                                      "window_state .window-state.json prefs palette",
                                      "notifications", "clipboard", "file_dialog", "updater"}));
  EXPECT_TRUE(t.platform.window_exists("main"));
  t.platform.settle();
}

// Overwrites the stack where the locals of a function that has returned were.
[[gnu::noinline]] void scribble_stack() {
  // Volatile keeps the compiler from dropping writes that nothing reads, and 0xA5 in each byte
  // cannot pass for zeroed memory.
  volatile unsigned char junk[256 * 1024];
  for (auto& byte : junk) byte = 0xA5;
}

TEST(Startup, TheRecordOutlivesRunApp) {
  TestApp t;  // only its platform is used
  ASSERT_EQ(run_app(t.platform), 0);
  // Must come after run_app has returned and before the command: a handler still pointing at one
  // of its locals would otherwise find old values that happen to survive.
  scribble_stack();
  // The handlers and the workers that run_app left behind still reach an intact record.
  std::optional<std::string> hello = t.platform.send_command("main", "ov_hello", Json::object());
  // The reply is the letter `j` followed by the JSON text, hence the substr(1) below.
  ASSERT_TRUE(hello && hello->starts_with("j"));
  std::optional<Json> state = parse_json(hello->substr(1));
  ASSERT_TRUE(state);
  EXPECT_EQ(state->value("v", ""), OV_PROJECT_VERSION);
  t.platform.settle();
}

TEST(Startup, SecondLaunchBringsTheMainWindowForward) {
  TestApp t;
  ASSERT_EQ(setup_app(t.app), std::nullopt);
  t.platform.clear_ops();
  // Neither the option nor the address of the second launch adds a call: the log holds just the
  // two for the main window, unminimized before it is focused.
  on_second_instance(t.app, {"orvane", "--whatever", "https://x.invalid/"}, "/tmp");
  EXPECT_EQ(t.platform.ops(),
            (std::vector<std::string>{"unminimize_window main", "focus_window main"}));
}

TEST(StartupDeathTest, FailedSetUpReportsAndAborts) {
  // EXPECT_DEATH runs the block in a child process, so the abort spares the test program, and
  // matches the text against the child's stderr. Where setup_app returns an error to its caller,
  // run_app reports it and ends the process.
  EXPECT_DEATH(
      {
        fake::FakePlatform p;
        p.fail("create_window");
        run_app(p);
      },
      "Orvane n'a pas pu démarrer: the main window cannot be created");
}

}  // namespace
}  // namespace orvane

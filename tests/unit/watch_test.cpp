/*
 * Checks the background watch that polls the "veille" view on a timer, reloads it after a long
 * silence, and polls it again after the notifications are opened. Time is simulated: tests advance
 * the platform's clock, let the woken work settle, then read the log of platform operations. The
 * fixture brings the app to the point where the watch view exists and empties the log, so a test
 * sees only what happens afterwards. Timing is tested to the millisecond, by stopping one short of
 * a deadline and then stepping onto it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "core/space_views.h"
#include "fake/app_fixture.h"
#include "frame/setup.h"
#include "frame/views.h"
#include "portal_urls.h"
#include "services/watch.h"

namespace orvane {
namespace {

using test::home_url;
using test::on_host;

struct Watch : ::testing::Test {
  fake::TestApp t;
  void SetUp() override {
    ASSERT_EQ(setup_app(t.app), std::nullopt);
    t.platform.page_load("content", home_url(), LoadPhase::kFinished);  // brings the watch view
    t.platform.settle();
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the view
    // being there.
    ASSERT_TRUE(t.platform.view("veille"));
    t.platform.clear_ops();
  }
  // What the watch did to its view: "poll fr" or "reload".
  std::vector<std::string> watch_ops() {
    std::vector<std::string> out;
    for (const std::string& op : t.platform.ops()) {
      if (op.starts_with("eval veille window.__ovPoll&&__ovPoll(\"")) {
        // The operation ends in fr"), so the two characters starting four from the end are the
        // language. This holds for two-letter codes only.
        out.push_back("poll " + op.substr(op.size() - 4, 2));
      } else if (op == "navigate veille " + portal_root_url()) {
        out.push_back("reload");
      } else if (op.find(" veille") != std::string::npos) {
        // Anything else done to the view is kept word for word, so an unexpected operation breaks
        // the comparison instead of vanishing.
        out.push_back(op);
      }
    }
    // Emptying the log makes each call report only what happened since the previous one.
    t.platform.clear_ops();
    return out;
  }
  // Settling after the advance lets the woken thread finish its work before the log is read.
  void wait(std::uint64_t ms) {
    t.platform.advance(ms);
    t.platform.settle();
  }
};

TEST_F(Watch, PollsOnItsScheduleAndReloadsWhenReportsStop) {
  using V = std::vector<std::string>;
  wait(kWatchFirstWaitMs - 1);
  EXPECT_EQ(watch_ops(), V{});
  wait(1);
  EXPECT_EQ(watch_ops(), V{"poll fr"});
  // Cycles 2 to 14, two minutes apart, in the interface language.
  t.state.shared_state.with([](Json& m) { m["lang"] = "pt"; });
  // The language changed after the first poll, so these cycles show that it is read anew for each
  // poll.
  for (int cycle = 2; cycle <= 14; ++cycle) {
    wait(kWatchCycleMs - 1);
    EXPECT_EQ(watch_ops(), V{}) << cycle;
    wait(1);
    EXPECT_EQ(watch_ops(), V{"poll pt"}) << cycle;
  }
  // Cycle 15, with no unread report ever: the view goes back to the portal instead.
  wait(kWatchCycleMs);
  EXPECT_EQ(watch_ops(), V{"reload"});

  // A report 30 minutes old at cycle 30 still polls; one just over that reloads at cycle 45.
  t.state.last_notes_ms.set(t.platform.now_ms() + 15 * kWatchCycleMs - kWatchSilenceMs);
  // Fifteen cycles on, at cycle 30, the report's age is exactly kWatchSilenceMs, which does not
  // yet count as silence. The later stamp, one millisecond older, tips cycle 45 into a reload.
  for (int cycle = 16; cycle <= 30; ++cycle) wait(kWatchCycleMs);
  EXPECT_EQ(watch_ops(), V(15, "poll pt"));
  t.state.last_notes_ms.set(t.platform.now_ms() + 15 * kWatchCycleMs - kWatchSilenceMs - 1);
  for (int cycle = 31; cycle <= 45; ++cycle) wait(kWatchCycleMs);
  V expected(14, "poll pt");
  expected.push_back("reload");
  EXPECT_EQ(watch_ops(), expected);

  // A clock that went back counts as no silence.
  t.state.last_notes_ms.set(t.platform.now_ms() + 100 * kWatchCycleMs);
  // At cycle 60 the stamp still lies 85 cycles ahead. The age must not come out as a huge number
  // there, or the view would be reloaded.
  for (int cycle = 46; cycle <= 60; ++cycle) wait(kWatchCycleMs);
  EXPECT_EQ(watch_ops(), V(15, "poll pt"));
}

TEST_F(Watch, EndsWhenTheWatchViewIsGoneAndIgnoresFailures) {
  t.platform.fail("eval");
  t.platform.fail("navigate");
  // Each step outlasts both the first wait and a normal cycle, yet gives one action, so 15 steps
  // make 15 entries. Failed calls are logged too, and they do not stop the loop.
  for (int cycle = 1; cycle <= 15; ++cycle) wait(kWatchFirstWaitMs + kWatchCycleMs);
  EXPECT_EQ(watch_ops().size(), 15u);
  ASSERT_TRUE(t.platform.close_view("veille"));
  // One more cycle wakes the thread, which finds its view gone and ends.
  wait(kWatchCycleMs);
  // Nothing sleeps any more: the thread has ended.
  t.platform.advance(10 * kWatchCycleMs);
  t.platform.settle();
  EXPECT_EQ(watch_ops(), std::vector<std::string>{"close_view veille"});
}

TEST_F(Watch, OpeningTheNotifications) {
  EXPECT_EQ(kNotificationPanelScript.size(), 99u);
  const std::string panel(kNotificationPanelScript);
  struct Case {
    const char* name;
    std::optional<std::string> home_page;  // the home view's page, or no home view
    bool at_once;
  };
  // Only a home view showing the home space's own root gets the script at once. The last case has
  // the right path on the wrong host, so the path alone is not enough.
  const Case cases[] = {
      {"no home view", std::nullopt, false},
      {"home view on its root", home_url("/"), true},
      {"home view elsewhere", home_url("/compte"), false},
      {"home view on another space's page", on_host("vex", "/"), false},
  };
  for (const Case& c : cases) {
    fake::TestApp a;
    ASSERT_EQ(setup_app(a.app), std::nullopt);
    a.platform.page_load("content", home_url("/compte"), LoadPhase::kFinished);
    std::string home;
    if (c.home_page) {
      home = create_space_view(a.app, "home", home_url("/")).value();
      a.platform.page_load(home, *c.home_page, LoadPhase::kFinished);
    }
    a.platform.settle();
    a.platform.clear_ops();
    // A marker: it survives when the panel script runs at once, and is replaced when the script
    // has to be stored while the content view goes to the portal root.
    a.state.home_script.set("older script");

    open_notifications(a.app, "content", Acting::kForUser);
    a.platform.settle();
    auto ops = a.platform.ops();
    auto has = [&](const std::string& op) { return std::ranges::find(ops, op) != ops.end(); };
    if (c.at_once) {
      EXPECT_EQ(a.state.active_view.get(), home) << c.name;
      EXPECT_TRUE(has("eval " + home + " " + panel)) << c.name;
      EXPECT_EQ(a.state.home_script.get(), "older script") << c.name;
    } else {
      EXPECT_TRUE(has("navigate content " + portal_root_url())) << c.name;
      EXPECT_EQ(a.state.home_script.get(), panel) << c.name;
    }
    // Eight seconds later the watch view polls once more.
    a.platform.clear_ops();
    a.platform.advance(kPollAfterNotificationsMs - 1);
    a.platform.settle();
    // An empty log also shows that the regular first poll is not due within this time.
    EXPECT_TRUE(a.platform.ops().empty()) << c.name;
    a.platform.advance(1);
    a.platform.settle();
    EXPECT_EQ(a.platform.ops(),
              std::vector<std::string>{"eval veille window.__ovPoll&&__ovPoll(\"fr\")"})
        << c.name;
  }
}

}  // namespace
}  // namespace orvane

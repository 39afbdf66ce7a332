#include "services/update.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/state_map.h"
#include "fake/app_fixture.h"

namespace orvane {
namespace {

using fake::FakePlatform;
using fake::TestApp;

const UpdateOffer kOffer{"1.15.0", "https://app.orvane.com/releases/orvane-1.15.0.tar.gz", "sig",
                         std::nullopt};

// An application with its main window (the frame page receives the patches) and an updater
// that offers kOffer, delivering `chunks` of a release of announced length `total`.
std::unique_ptr<TestApp> offering(std::vector<std::size_t> chunks,
                                  std::optional<std::uint64_t> total,
                                  std::uint64_t download_ms = 0) {
  auto t = std::make_unique<TestApp>();
  EXPECT_TRUE(t->platform.create_window(t->ctx.config.windows[0]));
  FakePlatform::UpdaterScript script;
  script.check = {UpdateCheck::Kind::kOffer, kOffer};
  script.chunks = std::move(chunks);
  script.total = total;
  script.download_ms = download_ms;
  t->platform.script_updater(script);
  return t;
}

// Every `upd` sent to the frame page, in order.
std::vector<std::string> upd_patches(TestApp& t) {
  std::vector<std::string> out;
  const std::string prefix = "eval main window.ov&&ov({\"upd\":";
  for (const std::string& op : t.platform.ops()) {
    if (op.rfind(prefix, 0) == 0)
      out.push_back(op.substr(prefix.size(), op.size() - prefix.size() - 2));
  }
  return out;
}

// The operations whose name is `name`, with their details.
std::vector<std::string> ops_named(TestApp& t, const std::string& name) {
  std::vector<std::string> out;
  for (const std::string& op : t.platform.ops()) {
    if (op == name || op.rfind(name + " ", 0) == 0) out.push_back(op);
  }
  return out;
}

Json upd(TestApp& t) {
  return t.state.shared_state.with([](Json& map) { return map.value("upd", Json("absent")); });
}

void run_flow(TestApp& t) {
  update_action(t.app);
  t.platform.settle();
}

TEST(Update, ProgressIsSentOncePerWholePercent) {
  struct Case {
    const char* what;
    std::vector<std::size_t> chunks;
    std::optional<std::uint64_t> total;
    std::vector<std::string> patches;
  };
  const Case cases[] = {
      {"known length",
       {1, 4, 5, 300, 300, 390},
       1000,
       {R"({"s":"check"})", R"({"p":0,"s":"dl"})", R"({"p":1,"s":"dl"})", R"({"p":31,"s":"dl"})",
        R"({"p":61,"s":"dl"})", R"({"p":100,"s":"dl"})", R"({"s":"ready"})"}},
      {"no Content-Length",
       {10, 20, 30},
       std::nullopt,
       {R"({"s":"check"})", R"({"p":0,"s":"dl"})", R"({"s":"ready"})"}},
      {"Content-Length 0 counts as 1",
       {1, 5},
       0,
       {R"({"s":"check"})", R"({"p":100,"s":"dl"})", R"({"s":"ready"})"}},
      {"more than announced stays at 100",
       {5, 10},
       10,
       {R"({"s":"check"})", R"({"p":50,"s":"dl"})", R"({"p":100,"s":"dl"})", R"({"s":"ready"})"}},
  };
  for (const auto& c : cases) {
    auto t = offering(c.chunks, c.total);
    run_flow(*t);
    EXPECT_EQ(upd_patches(*t), c.patches) << c.what;
    EXPECT_EQ(ops_named(*t, "build_updater"),
              std::vector<std::string>{"build_updater " OV_PROJECT_VERSION " 900"});
    auto pending = t->state.pending_update.get();
    ASSERT_TRUE(pending) << c.what;
    EXPECT_EQ(pending->offer.version, "1.15.0");
    EXPECT_FALSE(t->state.update_running.get());
    EXPECT_TRUE(ops_named(*t, "open_external").empty());
  }
}

TEST(Update, NoNewerReleaseGivesNoneAndDownloadsNothing) {
  auto t = offering({}, std::nullopt);
  t->platform.script_updater({UpdateCheck{UpdateCheck::Kind::kNone, {}}, {}, {}, 0});
  run_flow(*t);
  EXPECT_EQ(upd_patches(*t), (std::vector<std::string>{R"({"s":"check"})", R"({"s":"none"})"}));
  EXPECT_TRUE(ops_named(*t, "download_update").empty());
  EXPECT_FALSE(t->state.pending_update.get());
}

TEST(Update, EveryFailureClearsUpdAndOpensTheDownloadPage) {
  struct Case {
    const char* failing;
    std::size_t downloads;  // release requests made
  };
  // An updater that cannot be built (an installation the application does not manage) requests
  // no release at all.
  const Case cases[] = {
      {"build_updater", 0}, {"check_update", 0}, {"download_update", 1}, {"verify_update", 1}};
  for (const auto& c : cases) {
    auto t = offering({100}, 100);
    t->state.pending_update.set(PendingUpdate{{"1.14.9", "", "", {}}, "older"});
    // A ready release from an earlier flow would be installed instead: take it out of the way,
    // and put it back once the flow has started, to see that a failure leaves it alone.
    auto earlier = t->state.pending_update.take();
    t->platform.fail(c.failing);
    update_action(t->app);
    t->state.pending_update.set(earlier);
    t->platform.settle();
    EXPECT_EQ(upd(*t), Json(nullptr)) << c.failing;
    EXPECT_EQ(ops_named(*t, "open_external"),
              std::vector<std::string>{"open_external https://orvane.com/telecharger/"})
        << c.failing;
    EXPECT_EQ(ops_named(*t, "download_update").size(), c.downloads) << c.failing;
    EXPECT_EQ(t->state.pending_update.get()->offer.version, "1.14.9") << c.failing;
    EXPECT_FALSE(t->state.update_running.get());
  }
}

TEST(Update, UpdIsFinalBeforeTheNextFlowMayStart) {
  auto t = offering({100}, 100);
  t->platform.fail("verify_update");
  // When the result reaches the frame page, the flow must still count as running: a flow started
  // at that moment would have its "check" overwritten by this result.
  std::vector<bool> running_at_result;
  t->platform.set_op_hook([&](const std::string& op) {
    if (op.rfind("eval main window.ov&&ov({\"upd\":null", 0) == 0) {
      running_at_result.push_back(t->state.update_running.get());
    }
  });
  run_flow(*t);
  t->platform.set_op_hook({});
  EXPECT_EQ(running_at_result, std::vector<bool>{true});
  EXPECT_FALSE(t->state.update_running.get());
}

TEST(Update, UpdateDuringAFlowDoesNothing) {
  auto t = offering({50, 50}, 100, 1000);
  update_action(t->app);
  t->platform.settle();  // the download waits on the clock
  update_action(t->app);
  update_action(t->app);
  t->platform.advance(1000);
  t->platform.settle();
  EXPECT_EQ(ops_named(*t, "build_updater").size(), 1u);
  EXPECT_EQ(upd(*t), Json({{"s", "ready"}}));
}

TEST(Update, UpdateOrRestartAfterReadyInstallsAndRestarts) {
  for (bool by_update : {true, false}) {
    auto t = offering({100}, 100);
    run_flow(*t);
    t->platform.clear_ops();
    by_update ? update_action(t->app) : restart_action(t->app);
    t->platform.settle();
    EXPECT_EQ(t->platform.ops(),
              (std::vector<std::string>{"install_update 1.15.0 100", "restart_app"}));
    EXPECT_FALSE(t->state.pending_update.get());
  }
}

TEST(Update, AFailedInstallOrRestartClearsUpdAndOpensTheDownloadPage) {
  // A restart that cannot start the new release fails like an installation.
  for (const char* failing : {"install_update", "restart_app"}) {
    auto t = offering({100}, 100);
    run_flow(*t);
    t->state.shared_state.with([](Json& map) { map["lang"] = "en"; });
    t->platform.fail(failing);
    restart_action(t->app);
    EXPECT_EQ(upd(*t), Json(nullptr)) << failing;
    EXPECT_EQ(ops_named(*t, "open_external"),
              std::vector<std::string>{"open_external https://orvane.com/en/telecharger/"})
        << failing;
    EXPECT_FALSE(t->state.pending_update.get()) << failing;
    // Nothing is pending any more: a second restart does nothing.
    t->platform.clear_ops();
    restart_action(t->app);
    EXPECT_TRUE(t->platform.ops().empty());
  }
}

TEST(Update, DownloadPageInTheInterfaceLanguage) {
  EXPECT_EQ(download_page_url("fr"), "https://orvane.com/telecharger/");
  EXPECT_EQ(download_page_url("en"), "https://orvane.com/en/telecharger/");
  EXPECT_EQ(download_page_url("pt"), "https://orvane.com/pt/telecharger/");
  struct Case {
    Json lang;
    std::string url;
  };
  const Case cases[] = {{"pt", "https://orvane.com/pt/telecharger/"},
                        {"EN", "https://orvane.com/telecharger/"},
                        {"de", "https://orvane.com/telecharger/"},
                        {3, "https://orvane.com/telecharger/"}};
  for (const auto& c : cases) {
    TestApp t;
    t.state.shared_state.with([&](Json& map) { map["lang"] = c.lang; });
    open_download_page(t.app);
    EXPECT_EQ(t.platform.ops(), std::vector<std::string>{"open_external " + c.url});
  }
}

}  // namespace
}  // namespace orvane

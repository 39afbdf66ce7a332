/*
 * Checks that an address stored by record_sign_in under a state comes back from
 * take_sign_in_return, once and within a time limit, when a deep link with that state arrives.
 * Runs of the application share just the data folder, so another AppRun on the same TempDir plays
 * a restart, and the fake clock gives the record its age. Further tests feed hand-written files to
 * a new run, or leave out the folder so that the record lives in memory.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/settings.h"
#include "fake/app_fixture.h"
#include "services/sign_in.h"
#include "unit/portal_urls.h"

namespace orvane {
namespace {

using fake::TempDir;
using fake::TestApp;
using test::url;

const std::string kCallback =
    "https://" + std::string(settings::kIdentityHost) + "/ui/login/login/externalidp/callback";
const Url kLinkS1 = url(std::string(settings::kDeepLinkScheme) + "://idp?code=1&state=s1");

// One run of the application on the data folder, its clock `ms` after the fake's start.
struct AppRun : TestApp {
  // The folder has to be set before the run records or takes anything. `ms` counts from the fake's
  // start, not from an earlier run's clock.
  explicit AppRun(const TempDir& dir, std::uint64_t ms = 0) {
    platform.set_data_dir(dir.path.string());
    platform.advance(ms);
  }
};

std::filesystem::path file_in(const TempDir& dir) { return dir.path / kSignInFileName; }

// What a new run of the application on the data folder, `ms` on, takes for the link.
std::optional<Url> take_in_new_run(const TempDir& dir, const Url& link, std::uint64_t ms = 0) {
  AppRun run(dir, ms);
  return take_sign_in_return(run.app, link);
}

TEST(SignIn, AHandOffOutlivesARestartUntilItsReturnOrTenMinutes) {
  struct Case {
    const char* what;
    std::uint64_t return_after_ms;
    bool restart;
    bool taken;
  };
  // The limit is inclusive: a return at exactly kSignInWaitMs is taken, one millisecond later it
  // is refused, in the same run as after a restart.
  const Case cases[] = {
      {"same run", 1000, false, true},
      {"after a restart", 60'000, true, true},
      {"ten minutes on, after a restart", kSignInWaitMs, true, true},
      {"later", kSignInWaitMs + 1, false, false},
      {"later, after a restart", kSignInWaitMs + 1, true, false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    AppRun first(dir);
    record_sign_in(first.app, url(kCallback + "?x=1"), "s1");
    std::optional<AppRun> second;
    // Made after the record, so it can learn of it from the folder alone. Its clock is back at the
    // start, the moment of the record, and the advance below ages both kinds of run alike.
    if (c.restart) second.emplace(dir);
    AppRun& run = c.restart ? *second : first;
    run.platform.advance(c.return_after_ms);
    auto taken = take_sign_in_return(run.app, kLinkS1);
    EXPECT_EQ(taken.has_value(), c.taken) << c.what;
    if (taken) {
      EXPECT_EQ(taken->href(), kCallback + "?x=1") << c.what;
    }
    // Consumed or expired, it is gone for this run and the next.
    EXPECT_FALSE(take_sign_in_return(run.app, kLinkS1)) << c.what;
    EXPECT_FALSE(take_in_new_run(dir, kLinkS1, c.return_after_ms)) << c.what;
  }
}

TEST(SignIn, TheFileIsWrittenWholeAndKeepsTheNewest) {
  TempDir dir;
  AppRun run(dir);
  // Stores one more than the limit, starting at s0, so s0 has to go and s1 is the oldest that
  // stays.
  for (int i = 0; i <= static_cast<int>(kMaxPendingSignIns); ++i) {
    record_sign_in(run.app, url(kCallback), "s" + std::to_string(i));
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path),
                          std::filesystem::directory_iterator()),
            1)
      << "no temporary file left";
  auto link = [](int i) {
    return url(std::string(settings::kDeepLinkScheme) + "://idp?state=s" + std::to_string(i));
  };
  // The oldest made room for the newest, in the run and in the file.
  EXPECT_FALSE(take_in_new_run(dir, link(0)));
  EXPECT_FALSE(take_sign_in_return(run.app, link(0)));
  EXPECT_TRUE(take_in_new_run(dir, link(1)));
  EXPECT_TRUE(take_sign_in_return(run.app, link(static_cast<int>(kMaxPendingSignIns))));
}

TEST(SignIn, TheFileIsReadWithinBounds) {
  const std::string to = kCallback;
  // The time equals the fake clock's start: this entry is accepted at 0 ms, while the one dated a
  // millisecond later counts as from the future.
  const std::string good = R"({"at":1700000000000,"state":"s1","to":")" + to + R"("})";
  struct Case {
    const char* what;
    std::string content;
    bool taken;
  };
  // The trailing spaces and the 40 nested lists are valid JSON beside a good entry, so those
  // refusals come from the size and depth bounds, not from the syntax.
  const Case cases[] = {
      {"as written", "[" + good + "]", true},
      {"among entries that are not ours",
       R"([1,{"at":1700000000000,"state":"s1","to":"http://)" +
           std::string(settings::kIdentityHost) +
           R"(/ui/login/login/externalidp/callback"},{"at":1700000000000,"state":"s1","to":"https://example.net/ui/login/login/externalidp/callback"},{"at":-1,"state":"s1","to":")" +
           to + R"("},{"at":1.7e12,"state":"s1","to":")" + to +
           R"("},{"at":1700000000000,"state":1,"to":")" + to + R"("},)" + good + "]",
       true},
      {"an entry from the future", R"([{"at":1700000000001,"state":"s1","to":")" + to + R"("}])",
       false},
      {"the newest entries only",
       "[" + good +
           [&] {
             std::string more;
             // With the good entry in front, the list ends up with kMaxPendingSignIns + 1 entries,
             // so the good one falls outside the newest that count.
             for (std::size_t i = 0; i < kMaxPendingSignIns; ++i) {
               more += R"(,{"at":1700000000000,"state":"other","to":")" + to + R"("})";
             }
             return more;
           }() +
           "]",
       false},
      {"over the size bound", "[" + good + "]" + std::string(kMaxSignInFileBytes, ' '), false},
      {"nested too deep", "[" + good + "," + std::string(40, '[') + std::string(40, ']') + "]",
       false},
      {"invalid UTF-8", "[" + good + R"(,"\xff"])", false},
      {"no list", good, false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the new run reads it.
    std::ofstream(file_in(dir), std::ios::binary) << c.content;
    EXPECT_EQ(take_in_new_run(dir, kLinkS1).has_value(), c.taken) << c.what;
  }
}

TEST(SignIn, WithoutADataFolderAHandOffWaitsInTheRun) {
  TestApp t;
  // Recorded without a state, the hand-off is still taken by a link that carries s1.
  record_sign_in(t.app, url(kCallback), std::nullopt);
  EXPECT_TRUE(take_sign_in_return(t.app, kLinkS1));
  EXPECT_FALSE(take_sign_in_return(t.app, kLinkS1));
}

}  // namespace
}  // namespace orvane

/*
 * Feeds return links of a sign-in to handle_deep_link and reads from the fake platform's log where
 * the content view was sent and whether the main window came forward. A hand-off has to be
 * recorded first with record_sign_in, giving the return address and, optionally, a state. A link
 * that matches one uses it up and sends the view to that address with the link's query. Links that
 * match nothing must leave both the view and the waiting hand-offs alone.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/settings.h"
#include "fake/app_fixture.h"
#include "services/deep_links.h"
#include "services/sign_in.h"
#include "unit/portal_urls.h"

namespace orvane {
namespace {

using fake::TestApp;
using test::url;

const std::string kScheme(settings::kDeepLinkScheme);
const std::string kCallback =
    "https://" + std::string(settings::kIdentityHost) + "/ui/login/login/externalidp/callback";
const std::string kVexCallback =
    "https://vex." + std::string(settings::kPortalDomain) + "/ui/login/login/externalidp/callback";

// Links arrive as the text of a JSON array, and dump() does the quoting. The rows for malformed
// payloads write that text by hand.
std::string payload(const std::vector<std::string>& links) {
  Json list = Json::array();
  for (const std::string& link : links) list.push_back(link);
  return list.dump();
}

// The query goes in as given, so callers do their own percent-encoding.
std::string link(const std::string& query) { return kScheme + "://idp?" + query; }

// A test application with its main window and content view, the listed hand-offs recorded.
struct WithContentView : TestApp {
  // Uses EXPECT because GoogleTest's fatal assertions cannot be used in a constructor. The log is
  // cleared last, so outcome() sees only what the links cause, not the creation of the window and
  // view.
  explicit WithContentView(
      const std::vector<std::pair<std::string, std::optional<std::string>>>& hand_offs = {}) {
    EXPECT_TRUE(platform.create_window(ctx.config.windows[0]));
    ViewBuilder content;
    content.label = "content";
    EXPECT_TRUE(platform.add_child_view("main", std::move(content), {0, 0}, {10, 10}));
    for (const auto& [to, with_state] : hand_offs) record_sign_in(app, url(to), with_state);
    platform.clear_ops();
  }

  // The addresses `content` was sent to and how often the main window came forward.
  std::pair<std::vector<std::string>, int> outcome() {
    std::vector<std::string> navigations;
    int focuses = 0;
    for (const std::string& op : platform.ops()) {
      // 17 is the length of "navigate content " with its trailing space; what remains is the
      // address.
      if (op.starts_with("navigate content ")) navigations.push_back(op.substr(17));
      if (op == "focus_window main") ++focuses;
    }
    return {navigations, focuses};
  }
};

TEST(DeepLinks, OnlyTheReturnOfAHandOffCompletesASignIn) {
  using HandOffs = std::vector<std::pair<std::string, std::optional<std::string>>>;
  // The state matches the hand-off and the padding alone is 4096 characters, so the length is the
  // only ground for refusal.
  const std::string too_long = link("code=1&state=s1&pad=" + std::string(4096, 'x'));
  struct Case {
    std::string name;
    HandOffs hand_offs;
    std::string payload;
    std::vector<std::string> navigations;  // of `content`, in order; the window comes forward
                                           // once for each
  };
  // States are compared decoded, but the query is passed on as written: "s%271+x" decodes to "s'1
  // x" and matches, while the target receives "s%271+x" unchanged. A list is checked as a whole
  // before any hand-off is used: one entry that is no address or no text refuses the valid link in
  // front of it too.
  const Case cases[] = {
      {"an unsolicited link", {}, payload({link("code=ATTACKER&state=x")}), {}},
      {"the state of the hand-off: its return, the query replaced",
       {{kVexCallback + "?old=1", "s'1 x"}},
       payload({link("code=a%20b&state=s%271+x")}),
       {kVexCallback + "?code=a%20b&state=s%271+x"}},
      {"another state", {{kCallback, "s1"}}, payload({link("code=1&state=s2")}), {}},
      {"no state for a hand-off with one", {{kCallback, "s1"}}, payload({link("code=1")}), {}},
      {"only the first state pair counts",
       {{kCallback, "s1"}},
       payload({link("code=1&state=x&state=s1")}),
       {}},
      {"replayed: taken once",
       {{kCallback, "s1"}},
       payload({link("s=1&state=s1"), link("s=2&state=s1")}),
       {kCallback + "?s=1&state=s1"}},
      {"a hand-off without a state admits one return",
       {{kVexCallback, std::nullopt}},
       payload({link("code=1&state=any"), link("code=2")}),
       {kVexCallback + "?code=1&state=any"}},
      {"each return finds its own hand-off",
       {{kCallback, "s1"}, {kVexCallback, "s2"}},
       payload({link("code=2&state=s2"), link("code=1&state=s1")}),
       {kVexCallback + "?code=2&state=s2", kCallback + "?code=1&state=s1"}},
      {"no query: none on the target",
       {{kCallback, std::nullopt}},
       payload({kScheme + "://idp"}),
       {kCallback}},
      {"over the address bound", {{kCallback, "s1"}}, payload({too_long}), {}},
      {"another host", {{kCallback, "s1"}}, payload({kScheme + "://other?state=s1"}), {}},
      {"another scheme", {{kCallback, "s1"}}, payload({"https://idp/?state=s1"}), {}},
      {"an entry that does not parse",
       {{kCallback, "s1"}},
       payload({link("state=s1"), "not an address"}),
       {}},
      {"an entry that is no text", {{kCallback, "s1"}}, "[\"" + link("state=s1") + "\", 3]", {}},
      {"no list", {{kCallback, "s1"}}, Json(link("state=s1")).dump(), {}},
      {"broken JSON", {{kCallback, "s1"}}, "[\"" + link("state=s1") + "\"", {}},
  };
  for (const Case& c : cases) {
    // A new application for each row, since a hand-off left waiting by a refused link could
    // otherwise be matched by a later row.
    WithContentView t(c.hand_offs);
    handle_deep_link(t.app, c.payload);
    auto [navigations, focuses] = t.outcome();
    EXPECT_EQ(navigations, c.navigations) << c.name;
    // A refused link must not even raise the window, so the focus count equals the number of
    // navigations.
    EXPECT_EQ(focuses, static_cast<int>(c.navigations.size())) << c.name;
  }
}

TEST(DeepLinks, AnUnmatchedReturnLeavesTheHandOffWaiting) {
  WithContentView t({{kCallback, "s1"}});
  // One link has the wrong state and one has none. Neither may use up the hand-off, or the user's
  // real return just below would find nothing to complete.
  handle_deep_link(t.app, payload({link("code=evil&state=s2"), link("code=evil")}));
  handle_deep_link(t.app, payload({link("code=good&state=s1")}));
  EXPECT_EQ(t.outcome().first, std::vector<std::string>{kCallback + "?code=good&state=s1"});
}

TEST(DeepLinks, WithoutAnActiveViewOnlyTheWindowComesForward) {
  TestApp t;
  ASSERT_TRUE(t.platform.create_window(t.ctx.config.windows[0]));
  // No view with this label was ever added, so the matching return has nowhere to go.
  t.state.active_view.set("sp-4");  // closed meanwhile
  record_sign_in(t.app, url(kCallback), "s1");
  handle_deep_link(t.app, payload({link("code=1&state=s1")}));
  auto ops = t.platform.ops();
  // Counts navigations of whatever view, so falling back to another one would fail as well. The
  // log was not cleared after creating the window, which is why the checks search it instead of
  // comparing it whole.
  EXPECT_EQ(std::count_if(ops.begin(), ops.end(),
                          [](const std::string& op) { return op.starts_with("navigate"); }),
            0);
  EXPECT_NE(std::find(ops.begin(), ops.end(), "unminimize_window main"), ops.end());
  EXPECT_NE(std::find(ops.begin(), ops.end(), "focus_window main"), ops.end());
}

}  // namespace
}  // namespace orvane

#include <gtest/gtest.h>

#include <algorithm>

#include "core/settings.h"
#include "fake/app_fixture.h"
#include "services/deep_links.h"
#include "unit/portal_urls.h"

namespace orvane {
namespace {

using fake::TestApp;
using test::url;

const std::string kScheme(settings::kDeepLinkScheme);
const std::string kCallback =
    "https://" + std::string(settings::kIdentityHost) + "/ui/login/login/externalidp/callback";

TEST(DeepLinks, SignInReturnTable) {
  const std::string parked = "https://vex." + std::string(settings::kPortalDomain) +
                             "/ui/login/login/externalidp/callback?old=1";
  struct Case {
    std::string name;
    bool park;
    std::string payload;
    std::vector<std::string> navigations;  // of `content`, in order
    int focuses;
  };
  const Case cases[] = {
      {"parked address, query replaced",
       true,
       R"([")" + kScheme + R"(://idp?code=a%20b&state=s'1"])",
       {"https://vex." + std::string(settings::kPortalDomain) +
        "/ui/login/login/externalidp/callback?code=a%20b&state=s'1"},
       1},
      {"nothing parked: the default callback",
       false,
       R"( [")" + kScheme + R"(://idp?code=1"] )",
       {kCallback + "?code=1"},
       1},
      {"two links: parked, then default",
       true,
       R"([")" + kScheme + R"(://idp?code=1", ")" + kScheme + R"(://idp/x?code=2"])",
       {"https://vex." + std::string(settings::kPortalDomain) +
            "/ui/login/login/externalidp/callback?code=1",
        kCallback + "?code=2"},
       2},
      {"no query: none on the target", false, R"([")" + kScheme + R"(://idp"])", {kCallback}, 1},
      {"another host", true, R"([")" + kScheme + R"(://other?code=1"])", {}, 0},
      {"another scheme", true, R"(["https://idp/?code=1"])", {}, 0},
      {"an entry that does not parse",
       true,
       R"([")" + kScheme + R"(://idp?code=1", "not an address"])",
       {},
       0},
      {"an entry that is no text", true, R"([")" + kScheme + R"(://idp?code=1", 3])", {}, 0},
      {"no list", true, R"(")" + kScheme + R"(://idp?code=1")", {}, 0},
      {"broken JSON", true, R"([")" + kScheme + R"(://idp?code=1")", {}, 0},
  };
  for (const Case& c : cases) {
    TestApp t;
    ASSERT_TRUE(t.platform.create_window(t.ctx.config.windows[0]));
    ViewBuilder content;
    content.label = "content";
    ASSERT_TRUE(t.platform.add_child_view("main", std::move(content), {0, 0}, {10, 10}));
    if (c.park) t.state.sign_in_return.set(url(parked));
    t.platform.clear_ops();

    handle_deep_link(t.app, c.payload);

    std::vector<std::string> navigations;
    int focuses = 0;
    for (const std::string& op : t.platform.ops()) {
      if (op.starts_with("navigate content ")) navigations.push_back(op.substr(17));
      if (op == "focus_window main") ++focuses;
    }
    EXPECT_EQ(navigations, c.navigations) << c.name;
    EXPECT_EQ(focuses, c.focuses) << c.name;
    // A link that returns takes the parked address; one that does not leaves it.
    EXPECT_EQ(t.state.sign_in_return.get().has_value(), c.park && c.focuses == 0) << c.name;
  }
}

TEST(DeepLinks, WithoutAnActiveViewOnlyTheWindowComesForward) {
  TestApp t;
  ASSERT_TRUE(t.platform.create_window(t.ctx.config.windows[0]));
  t.state.active_view.set("sp-4");  // closed meanwhile
  handle_deep_link(t.app, R"([")" + kScheme + R"(://idp?code=1"])");
  auto ops = t.platform.ops();
  EXPECT_EQ(std::count_if(ops.begin(), ops.end(),
                          [](const std::string& op) { return op.starts_with("navigate"); }),
            0);
  EXPECT_NE(std::find(ops.begin(), ops.end(), "unminimize_window main"), ops.end());
  EXPECT_NE(std::find(ops.begin(), ops.end(), "focus_window main"), ops.end());
}

}  // namespace
}  // namespace orvane

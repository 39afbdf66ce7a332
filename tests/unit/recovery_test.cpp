#include <gtest/gtest.h>

#include "core/startup.h"
#include "fake/app_fixture.h"
#include "frame/recovery.h"
#include "unit/portal_urls.h"

namespace orvane {
namespace {

using fake::TestApp;
using test::home_url;
using test::on_host;

TEST(Recovery, WhereAViewGoesAfterItsWebProcessEnded) {
  const AppContext ctx = generate_app_context(embedded_assets());
  const std::string start = app_page_url("/index.html");
  const std::string page = on_host("vex", "/projects/7");
  struct Case {
    std::string label;
    std::string last;
    std::uint32_t ends;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      // The last finished address, a few times in a row.
      {"content", page, 1, page},
      {"sp-2", page, kReloadsInRow, page},
      {"detail", "http://outside.test/a", 2, "http://outside.test/a"},
      {"page-1", start, 1, start},
      // Then the start page once, then nothing more.
      {"sp-2", page, kReloadsInRow + 1, start},
      {"sp-2", page, kReloadsInRow + 2, std::nullopt},
      // No address worth loading again: the start page at once.
      {"content", "", 1, start},
      {"content", "file:///etc/hostname", 1, start},
      {"content", "about:blank", 2, start},
      {"content", "not an address", 1, start},
      // A frame view starts from its window's page, the watch view from the portal root.
      {"main", "", 1, app_page_url("/chrome.html")},
      {"main", app_page_url("/chrome.html"), kReloadsInRow + 1, app_page_url("/chrome.html")},
      {"veille", "", 1, home_url("/")},
      {"veille", home_url("/"), 1, home_url("/")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(recovery_address(ctx, ViewProcessEnd{c.label, c.last, c.ends}), c.expected)
        << c.label << " " << c.last << " " << c.ends;
  }
}

TEST(Recovery, StartUpInstallsTheHandlerAndGoneViewsHearNothing) {
  TestApp t;  // only its platform is used: run_app builds its own record
  ASSERT_EQ(run_app(t.platform), 0);
  const std::string page = on_host("lun", "/projects");
  t.platform.clear_ops();
  t.platform.view_process_end("content", page, 1);
  t.platform.view_process_end("sp-4", page, 1);  // no such view
  EXPECT_EQ(t.platform.ops(), std::vector<std::string>{"navigate content " + page});
  t.platform.settle();
}

}  // namespace
}  // namespace orvane

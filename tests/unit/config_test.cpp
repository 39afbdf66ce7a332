/*
 * Checks who may send which command: rows of command, view label, window label and page address go
 * through command_allowed, and the answer is compared with the expected one. The grants it reads
 * come from one application context, generated on first use by ctx() and shared read-only by the
 * tests that need it. The host rule and the label glob behind those decisions are tested apart
 * too, so a failing row can be traced to one of them. The remaining tests pin the generated
 * context itself: its grant table, its main window, its identity, and that it can be assembled on
 * another thread.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "core/config.h"
#include "core/spaces.h"

namespace orvane {
namespace {

std::string https(std::string_view host, std::string_view rest = "/") {
  return "https://" + std::string(host) + std::string(rest);
}

// The static is built once, at the first call, and later calls return the same object. It is const
// because a test that changed it would change the outcome of the tests after it.
const AppContext& ctx() {
  static const AppContext c = generate_app_context(embedded_assets());
  return c;
}

TEST(CommandCheck, Table) {
  const std::string domain(settings::kPortalDomain);
  const std::string vex = "vex." + domain;
  const std::string home(settings::kHomeHost);
  const std::string staging(settings::kStagingHomeHost);
  struct Case {
    std::string command, view, window, url;
    bool admitted;
  };
  // Many rows differ from a neighbour in a single field, which shows what decided the answer. With
  // vex as host, port 8443 is refused and 443 admitted; ov_notes from the home host is admitted
  // for "veille" and refused for "content". Keep such pairs together when adding a row.
  const Case cases[] = {
      // Space views: HTTPS pages of the portal admitted, plain HTTP refused.
      {"ov_state", "sp-3", "main", https(vex, "/projects?id=1#top"), true},
      {"ov_state", "sp-3", "main", "http://" + vex + "/projects", false},
      {"ov_state", "sp-3", "main", https(domain), true},
      // The embedded start page counts as local; nothing else of our scheme does.
      {"ov_state", "content", "main", app_page_url("/index.html"), true},
      {"ov_state", "content", "main", "ovapp://lun." + domain + "/chrome.html", false},
      {"ov_go", "main", "main", "ovapp://lun." + domain + "/chrome.html", false},
      {"ov_hello", "main", "main", "ovapp://local:8080/chrome.html", false},
      {"ov_hello", "main", "main", "ovapp://LOCAL/chrome.html", false},
      {"ov_hello", "main", "main", "ovapp:/chrome.html", false},
      // ov_hello only for the frame views.
      {"ov_hello", "content", "main", app_page_url("/index.html"), false},
      {"ov_hello", "content", "main", https(home), false},
      {"ov_hello", "palette", "palette", app_page_url("/palette.html"), true},
      {"ov_hello", "main", "main", app_page_url("/chrome.html"), true},
      {"ov_hello", "main", "main", https(home), false},
      // The watch view: home and staging hosts, and only the watch view.
      {"ov_notes", "veille", "main", https(staging), true},
      {"ov_notes", "veille", "main", https(home, "/x"), true},
      {"ov_notes", "veille", "main", https(vex), false},
      {"ov_notes", "content", "main", https(home), false},
      // Pages that are neither local nor HTTPS portal pages.
      {"ov_go", "detail", "main", "about:blank", false},
      {"ov_go", "detail", "main", "data:text/html,hi", false},
      {"ov_go", "detail", "main", "blob:https://" + vex + "/0b1c", false},
      {"ov_go", "detail", "main", "", false},
      // Label patterns.
      {"ov_go", "page-", "page-", https(vex), true},
      {"ov_go", "page-12", "page-12", https(vex), true},
      {"ov_go", "sp", "main", https(vex), false},
      {"ov_go", "spx", "main", https(vex), false},
      {"ov_go", "Content", "main", https(vex), false},
      // A host that only ends with the domain's text is another site.
      {"ov_go", "content", "main", https("evil" + domain), false},
      {"ov_go", "content", "main", https(domain + ".evil.test"), false},
      // Another port than the HTTPS default is another origin.
      {"ov_go", "content", "main", https(vex + ":8443"), false},
      {"ov_go", "content", "main", https(vex + ":443"), true},
      // The window shell's own commands: frame views only, local pages only.
      {std::string(kCmdStartDragging), "main", "main", app_page_url("/chrome.html"), true},
      {std::string(kCmdToggleMaximize), "main", "main", app_page_url("/chrome.html"), true},
      {std::string(kCmdStartDragging), "content", "main", https(vex), false},
      {std::string(kCmdToggleMaximize), "sp-1", "main", app_page_url("/index.html"), false},
      // Unknown names.
      {"ov_gone", "main", "main", app_page_url("/chrome.html"), false},
      {"ov_prefs", "prefs", "prefs", app_page_url("/prefs.html"), true},
      {"ov_print", "page-2", "page-2", https(home), true},
      {"ov_picked", "veille", "main", https(home), false},
      {"ov_menu", "detail", "main", app_page_url("/index.html"), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(command_allowed(ctx(), c.command, c.view, c.window, c.url), c.admitted)
        << c.command << " from " << c.view << " on " << c.url;
  }
}

// The permission check and the portal-domain test read a host the same way.
TEST(CommandCheck, OneHostRuleWithIsPortalDomain) {
  const std::string domain(settings::kPortalDomain);
  struct Case {
    std::string host;
    bool subdomain;
    bool portal;
  };
  // The bare domain is a portal host but not a subdomain of itself, so the two columns differ in
  // that row alone. An empty label refuses the host wherever it stands: at the front in "." +
  // domain, or in the middle in "a.." + domain.
  const Case cases[] = {
      {domain, false, true},           {"vex." + domain, true, true},
      {"a.vex." + domain, true, true}, {"." + domain, false, false},
      {"a.." + domain, false, false},  {".vex." + domain, false, false},
      {"evil" + domain, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_subdomain_of(c.host, domain), c.subdomain) << c.host;
    // Even the malformed hosts must parse, or their refusal would come from the parser and say
    // nothing about the host rule. The assertion also guards the dereferences below.
    auto url = parse_url(https(c.host, "/p"));
    ASSERT_TRUE(url) << c.host;
    EXPECT_EQ(is_portal_domain(*url), c.portal) << c.host;
    // The expected value is the portal column again: if the permission check and is_portal_domain
    // ever read a host differently, one of the two lines fails.
    EXPECT_EQ(command_allowed(ctx(), "ov_state", "sp-1", "main", url->href()), c.portal) << c.host;
  }
}

// The size is asserted first because front() needs a non-empty table. Neighbours are compared with
// "less or equal" since one command may own several entries. The count appears again in
// AppContext.AssembledOnItsOwnThread, so a new grant changes both tests.
TEST(CommandCheck, CompiledTableHoldsTwentyThreeEntriesInCommandOrder) {
  ASSERT_EQ(ctx().grants.size(), 23u);
  for (std::size_t i = 1; i < ctx().grants.size(); ++i) {
    EXPECT_LE(ctx().grants[i - 1].command, ctx().grants[i].command);
  }
  // Within a command the local entry comes first.
  EXPECT_TRUE(ctx().grants.front().local);
  EXPECT_EQ(ctx().grants.front().command, "ov_go");
}

// A star stands for any run of characters, the empty one included, and the pattern must cover the
// whole label with case respected. In "a*b*c" against "aXbYc" the stars take X and Y; "aXbY" fails
// because nothing is left for the final c.
TEST(LabelPattern, Glob) {
  struct Case {
    const char* pattern;
    const char* label;
    bool match;
  };
  const Case cases[] = {
      {"page-*", "page-", true}, {"page-*", "page-7", true}, {"page-*", "page", false},
      {"sp-*", "sp-x", true},    {"sp-*", "sp", false},      {"content", "content2", false},
      {"*", "", true},           {"a*b*c", "aXbYc", true},   {"a*b*c", "aXbY", false},
      {"*-1", "sp-1", true},     {"main", "Main", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(label_matches(c.pattern, c.label), c.match) << c.pattern << " ~ " << c.label;
  }
}

TEST(AppContext, BuiltInWindowAndIdentity) {
  const AppContext& c = ctx();
  EXPECT_EQ(c.version, OV_PROJECT_VERSION);
  // Joining the three parsed numbers must give back the project version text exactly, so a version
  // with a suffix or a leading zero would fail here.
  EXPECT_EQ(std::to_string(c.semver.major) + "." + std::to_string(c.semver.minor) + "." +
                std::to_string(c.semver.patch),
            OV_PROJECT_VERSION);
  EXPECT_EQ(c.default_icon_rgba.size(), 4096u);
  ASSERT_EQ(c.config.windows.size(), 1u);
  const WindowSpec& main = c.config.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, app_page_url("/chrome.html"));
  EXPECT_EQ(main.title, "Orvane");
  EXPECT_EQ(main.size.width, 1280);
  EXPECT_EQ(main.size.height, 840);
  // The minimum size is optional, so it is asserted before it is dereferenced.
  ASSERT_TRUE(main.min_size);
  EXPECT_EQ(main.min_size->width, 960);
  EXPECT_EQ(main.min_size->height, 620);
  EXPECT_FALSE(main.position);
  EXPECT_EQ(c.config.deep_link_schemes,
            std::vector<std::string>{std::string(settings::kDeepLinkScheme)});
  EXPECT_EQ(c.config.updater.endpoints.at(0), std::string(settings::kUpdateEndpoint));
}

TEST(AppContext, AssembledOnItsOwnThread) {
  AppContext out;
  // The thread writes into `out` by reference, so `out` has to outlive it, and nothing may read it
  // before join().
  std::thread t([&] { context_creation_thread(embedded_assets(), out); });
  t.join();
  EXPECT_EQ(out.grants.size(), 23u);
  // Addresses are compared, not contents: the context points at the embedded assets instead of
  // holding a copy.
  EXPECT_EQ(out.assets, &embedded_assets());
}

}  // namespace
}  // namespace orvane

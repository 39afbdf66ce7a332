#include <gtest/gtest.h>

#include "core/spaces.h"
#include "fake/app_fixture.h"
#include "unit/portal_urls.h"

namespace orvane {
namespace {

using test::home_url;
using test::on_host;
using test::portal_domain;
using test::url;

TEST(Spaces, AddressTable) {
  struct Case {
    std::string address;
    bool portal;
    std::string_view space;
    bool space_page;
  };
  const Case cases[] = {
      {home_url("/"), true, "home", true},
      {home_url("/compte?tab=2#x"), true, "home", true},
      {on_host("vex", "/projects/12"), true, "vex", true},
      {on_host("lun", "/dashboard"), true, "lun", true},
      {on_host("tors", "/"), true, "tors", true},
      // The domain itself is on the portal but on no space.
      {"https://" + portal_domain() + "/", true, "", false},
      // Only the home host's own first label stands for home.
      {on_host("home", "/"), true, "", false},
      // A deeper subdomain is judged by its first label.
      {on_host("x.vex", "/"), true, "", false},
      {on_host("vex.x", "/"), true, "vex", true},
      // Ends with the domain's text without a dot before it: another site.
      {"https://evil" + portal_domain() + "/", false, "", false},
      {"https://vex." + portal_domain() + ".evil.test/", false, "", false},
      {"about:blank", false, "", false},
      {"data:text/html,hi", false, "", false},
      // Interface addresses and sign-in steps are not ordinary pages.
      {on_host("vex", "/api/usage"), true, "vex", false},
      {on_host("vex", "/api"), true, "vex", true},
      {on_host("vex", "/apis/x"), true, "vex", true},
      {on_host("vex", "/apidocs"), true, "vex", true},
      {on_host("lun", "/cb?code=abc"), true, "lun", false},
      {on_host("lun", "/cb?authcode=abc"), true, "lun", false},  // a plain substring test
      {on_host("tors", "/?sso=1"), true, "tors", false},
      {on_host("tors", "/#code=1"), true, "tors", true},  // the fragment is not the query
  };
  for (const Case& c : cases) {
    Url u = url(c.address);
    EXPECT_EQ(is_portal_domain(u), c.portal) << c.address;
    EXPECT_EQ(space_of_url(u), c.space) << c.address;
    EXPECT_EQ(is_space_page_url(u), c.space_page) << c.address;
  }
}

TEST(Spaces, AddressesAndTitlesOfEachSpace) {
  struct Case {
    std::string space;
    std::string entry, dashboard;
    std::string_view title;
  };
  const Case cases[] = {
      {"home", home_url("/"), home_url("/"), "Orvane"},
      {"vex", on_host("vex", "/api/auth/zitadel/login"), on_host("vex", "/dashboard"),
       "Orvane VEX"},
      {"lun", on_host("lun", "/api/auth/zitadel/login"), on_host("lun", "/dashboard"),
       "Orvane Lun"},
      {"tors", on_host("tors", "/?sso=1"), on_host("tors", "/"), "Orvane TORS"},
      // Anything else is treated like home.
      {"", home_url("/"), home_url("/"), "Orvane"},
      {"nope", home_url("/"), home_url("/"), "Orvane"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(space_entry_url(c.space).href(), c.entry) << c.space;
    EXPECT_EQ(space_dashboard_url(c.space).href(), c.dashboard) << c.space;
    EXPECT_EQ(space_title(c.space), c.title) << c.space;
  }
  EXPECT_EQ(space_url("home", "/compte").href(), home_url("/compte"));
  EXPECT_EQ(space_url("lun", "/dashboard").href(), on_host("lun", "/dashboard"));
  EXPECT_EQ(space_url("other", "/x").href(), on_host("other", "/x"));
  // Every space address lands in its own space again.
  for (std::string_view key : kSpaceKeys) EXPECT_EQ(space_of_url(space_url(key, "/")), key);
}

TEST(Spaces, RememberedPageIsTheLastOrdinaryPage) {
  fake::TestApp t;
  remember_space_page(t.app, url(on_host("lun", "/projects/1")));
  remember_space_page(t.app, url(on_host("lun", "/projects/2#top")));
  remember_space_page(t.app, url(on_host("lun", "/cb?code=abc")));  // a sign-in return
  remember_space_page(t.app, url(on_host("lun", "/api/usage")));
  remember_space_page(t.app, url("https://" + portal_domain() + "/"));  // no space
  auto pages = t.state.space_pages.get();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages.at("lun").href(), on_host("lun", "/projects/2#top"));
}

}  // namespace
}  // namespace orvane

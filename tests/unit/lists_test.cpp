#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "core/lists.h"
#include "core/navigation_file.h"
#include "fake/app_fixture.h"
#include "frame/views.h"
#include "unit/portal_urls.h"

namespace orvane {
namespace {

using fake::TempDir;
using fake::TestApp;
using test::home_url;
using test::on_host;
using test::url;

Json entry(const std::string& u, const std::string& t, const std::string& s) {
  return to_json(PageEntry{u, t, s});
}

// A test app with the main window, the content view on a portal page and a data directory.
struct ListsApp {
  TestApp t;
  TempDir dir;
  ListsApp() {
    t.platform.set_data_dir(dir.path.string());
    EXPECT_TRUE(t.platform.create_window(t.ctx.config.windows[0]));
    EXPECT_TRUE(t.platform.add_child_view(
        "main", build_space_webview(t.app, "content", home_url("/")), {68, 44}, {1212, 770}));
  }
  Json favs() { return t.state.shared_state.get().value("favs", Json()); }
  std::string file() {
    std::ifstream in(dir.path / "navigation.json", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  int saves() {  // the file is rewritten whole on each save; count them by removing it
    bool was = std::filesystem::remove(dir.path / "navigation.json");
    return was ? 1 : 0;
  }
};

TEST(Favourites, ToggleAddsAtTheFrontAndRemovesAgain) {
  ListsApp a;
  const std::string page = on_host("vex", "/projects/4");
  const Json fav_a = entry(on_host("lun", "/a"), "A", "lun");
  const Json fav_b = entry(on_host("tors", "/b"), "B", "tors");
  a.t.state.shared_state.set({{"href", page + "#tab"},
                              {"title", "Projet 4"},
                              {"page", "Projets"},
                              {"favs", Json::array({fav_a, fav_b})}});
  a.t.platform.clear_ops();
  toggle_favourite(a.t.app, std::nullopt);
  const Json added = Json::array({entry(page, "Projet 4", "vex"), fav_a, fav_b});
  EXPECT_EQ(a.favs(), added);
  EXPECT_EQ(a.file(), to_compact(Json{{"favs", added}}));
  EXPECT_EQ(a.saves(), 1);
  // The frame pages and the page's side list follow.
  auto ops = a.t.platform.ops();
  EXPECT_NE(std::find(ops.begin(), ops.end(),
                      "eval main window.ov&&ov(" + to_compact(Json{{"favs", added}}) + ")"),
            ops.end());
  EXPECT_NE(std::find(ops.begin(), ops.end(),
                      "eval content window.__ovSide&&__ovSide(" +
                          to_compact(Json{{"favs", added}, {"recents", Json::array()}}) + ")"),
            ops.end());

  // Twice in a row: as before, and the file written again.
  toggle_favourite(a.t.app, std::nullopt);
  EXPECT_EQ(a.favs(), Json::array({fav_a, fav_b}));
  EXPECT_EQ(a.saves(), 1);

  // A favourite toggled twice comes back at the front, with the current title.
  toggle_favourite(a.t.app, ContextLink{on_host("tors", "/b#x"), "B renamed"});
  toggle_favourite(a.t.app, ContextLink{on_host("tors", "/b#x"), "B renamed"});
  EXPECT_EQ(a.favs(), Json::array({entry(on_host("tors", "/b"), "B renamed", "tors"), fav_a}));
}

TEST(Favourites, TitleFallsBackToSectionThenSpace) {
  struct Case {
    std::string href, title, page;
    Json expected;
  };
  const Case cases[] = {
      {on_host("tors", "/x"), "", "Section", entry(on_host("tors", "/x"), "Section", "tors")},
      {on_host("tors", "/x"), "", "", entry(on_host("tors", "/x"), "Orvane TORS", "tors")},
      {"https://" + test::portal_domain() + "/x", "", "",
       entry("https://" + test::portal_domain() + "/x", "Orvane", "")},
  };
  for (const Case& c : cases) {
    ListsApp a;
    a.t.state.shared_state.set({{"href", c.href}, {"title", c.title}, {"page", c.page}});
    toggle_favourite(a.t.app, std::nullopt);
    EXPECT_EQ(a.favs(), Json::array({c.expected})) << c.href;
  }
}

TEST(Favourites, AddressesOffThePortalChangeNothing) {
  for (std::string href :
       {std::string("about:blank"), std::string("https://example.com/x"),
        "http://" + std::string(settings::kHomeHost) + "/x", std::string("not an address")}) {
    ListsApp a;
    a.t.state.shared_state.set({{"href", href}, {"title", "T"}});
    a.t.platform.clear_ops();
    toggle_favourite(a.t.app, std::nullopt);
    toggle_favourite(a.t.app, ContextLink{href, "T"});
    EXPECT_FALSE(a.t.state.shared_state.get().contains("favs")) << href;
    EXPECT_TRUE(a.t.platform.ops().empty()) << href;
    EXPECT_EQ(a.saves(), 0) << href;
  }
}

TEST(Favourites, ListIsCappedAndDuplicatesGoTogether) {
  ListsApp a;
  Json favs = Json::array();
  for (int i = 0; i < 30; ++i)
    favs.push_back(entry(on_host("vex", "/p" + std::to_string(i)), "P", "vex"));
  a.t.state.shared_state.set({{"favs", favs}});
  toggle_favourite(a.t.app, ContextLink{on_host("vex", "/new"), "New"});
  ASSERT_EQ(a.favs().size(), 30u);
  EXPECT_EQ(a.favs().front()["u"], on_host("vex", "/new"));
  EXPECT_EQ(a.favs().back()["u"], on_host("vex", "/p28")) << "the oldest is dropped";

  // Loaded lists may hold duplicates and malformed entries; one toggle removes every copy.
  const std::string dup = on_host("lun", "/d");
  a.t.state.shared_state.set(
      {{"favs", Json::array({entry(dup, "1", "lun"), 5, {{"u", 7}}, entry(dup, "2", "lun")})}});
  toggle_favourite(a.t.app, ContextLink{dup, ""});
  EXPECT_EQ(a.favs(), Json::array({5, {{"u", 7}}}));
}

// What the report handler does with one report, under the state-map lock.
struct ReportResult {
  bool navs_changed = false;
  bool recents_changed = false;
  Json patch = Json::object();
};
ReportResult report(Json& map, const Json& r) {
  ReportResult out;
  auto page = report_page_url(map, r);
  out.navs_changed = apply_nav_links_rule(map, r, page, out.patch);
  out.recents_changed = apply_recents_rule(map, r, page, out.patch);
  // The handler then merges the report's plain keys.
  if (r.contains("href")) map["href"] = r["href"];
  if (r.contains("title")) map["title"] = r["title"];
  return out;
}

TEST(Recents, OrdinaryPagesEnterNewestFirst) {
  Json map = Json::object();
  const std::string p1 = on_host("vex", "/projects/1"), p2 = on_host("lun", "/notes/2");
  EXPECT_TRUE(report(map, {{"href", p1 + "#top"}, {"title", "One"}}).recents_changed);
  auto r = report(map, {{"href", p2}, {"title", "Two"}});
  EXPECT_TRUE(r.recents_changed);
  EXPECT_EQ(r.patch, Json({{"recents", {entry(p2, "Two", "lun"), entry(p1, "One", "vex")}}}));
  EXPECT_EQ(map["recents"], r.patch["recents"]);

  // The same page with the same title again: nothing changes, nothing to save.
  r = report(map, {{"href", p2}, {"title", "Two"}});
  EXPECT_FALSE(r.recents_changed);
  EXPECT_FALSE(r.patch.contains("recents"));

  // Only a new title for the page shown: the entry moves to the front with it.
  report(map, {{"href", p1}, {"title", "One"}});
  r = report(map, {{"title", "One, renamed"}});
  EXPECT_TRUE(r.recents_changed);
  EXPECT_EQ(map["recents"], Json({entry(p1, "One, renamed", "vex"), entry(p2, "Two", "lun")}));

  // A report of only other keys leaves the recents alone.
  map["title"] = "Changed";
  EXPECT_FALSE(report(map, {{"nav", Json::array()}}).recents_changed);

  // At most twelve.
  for (int i = 0; i < 14; ++i) {
    report(map, {{"href", on_host("tors", "/p/" + std::to_string(i))}, {"title", "T"}});
  }
  ASSERT_EQ(map["recents"].size(), 12u);
  EXPECT_EQ(map["recents"][0]["u"], on_host("tors", "/p/13"));
  EXPECT_EQ(map["recents"][11]["u"], on_host("tors", "/p/2"));
}

TEST(Recents, PagesThatNeverEnter) {
  const Json navs = {{"vex",
                      {{{"t", "Projets"}, {"u", on_host("vex", "/projects/?view=all")}},
                       {{"t", "Broken"}, {"u", 3}},
                       "not a link"}}};
  const std::string cases[] = {
      home_url("/notifications"),
      on_host("lun", "/cb?code=abc"),
      on_host("tors", "/?sso=1"),
      on_host("vex", "/api/usage"),
      on_host("vex", "/projects"),                   // a section page of the space's own menu
      on_host("vex", "/projects//"),                 // trailing slashes ignored
      "http://vex." + test::portal_domain() + "/x",  // not https
      "https://" + test::portal_domain() + "/x",     // on no space
      "https://example.com/x",
  };
  for (const std::string& page : cases) {
    Json map = {{"navs", navs}};
    EXPECT_FALSE(report(map, {{"href", page}, {"title", "T"}}).recents_changed) << page;
    EXPECT_FALSE(map.contains("recents")) << page;
  }
  // An empty or missing title keeps a page out too.
  Json map = {{"title", 5}};
  EXPECT_FALSE(report(map, {{"href", on_host("vex", "/x")}}).recents_changed);
  EXPECT_FALSE(report(map, {{"href", on_host("vex", "/x")}, {"title", ""}}).recents_changed);
  // The section test compares paths only, but only within the page's own space.
  map = {{"navs", navs}};
  EXPECT_TRUE(report(map, {{"href", on_host("lun", "/projects")}, {"title", "T"}}).recents_changed);
}

TEST(NavLinks, KeptPerSpaceAsReported) {
  const std::string vex_a = on_host("vex", "/a"), vex_b = on_host("vex", "/b/");
  const Json reported = Json::array({
      {{"t", "A"}, {"u", vex_a}, {"icon", "star"}, {"n", 1}},  // further members dropped
      {{"t", "Lun"}, {"u", on_host("lun", "/x")}},             // another space
      {{"t", 5}, {"u", vex_a}},                                // no text
      {{"t", "Bad"}, {"u", "::"}},                             // does not parse
      {{"t", "Http"}, {"u", "http://vex." + test::portal_domain() + "/h"}},
      "text",
      {{"t", "B"}, {"u", vex_b}},
  });
  Json map = {{"navs", {{"lun", {{{"t", "L"}, {"u", on_host("lun", "/l")}}}}}}};
  auto r = report(map, {{"href", on_host("vex", "/b")}, {"title", "B page"}, {"nav", reported}});
  EXPECT_TRUE(r.navs_changed);
  const Json vex_links = Json::array({{{"t", "A"}, {"u", vex_a}}, reported[6]});
  EXPECT_EQ(map["navs"]["vex"], vex_links);
  EXPECT_EQ(map["navs"]["lun"].size(), 1u) << "other spaces keep their lists";
  EXPECT_EQ(r.patch["navs"], map["navs"]);
  // The recents rule sees the links just stored: /b is a section page now.
  EXPECT_FALSE(r.recents_changed);

  // The same links again change nothing.
  EXPECT_FALSE(report(map, {{"nav", reported}}).navs_changed);
  // A list without links of the page's space, or an empty one, keeps the stored list.
  EXPECT_FALSE(report(map, {{"nav", Json::array({reported[1]})}}).navs_changed);
  EXPECT_FALSE(report(map, {{"nav", Json::array()}}).navs_changed);
  EXPECT_FALSE(report(map, {{"nav", "x"}}).navs_changed);
  EXPECT_EQ(map["navs"]["vex"], vex_links);
}

TEST(NavLinks, FiledUnderTheSpaceOfThePageAddress) {
  Json links = Json::array();
  for (int i = 0; i < 50; ++i) {
    links.push_back({{"t", "L"}, {"u", on_host("tors", "/l/" + std::to_string(i))}});
  }
  // No `href` in the report: the address of the previous report decides. A `navs` that is no
  // object is replaced by one holding only this space.
  Json map = {{"href", on_host("tors", "/")}, {"navs", Json::array({1})}};
  auto r = report(map, {{"nav", links}});
  EXPECT_TRUE(r.navs_changed);
  ASSERT_EQ(map["navs"].size(), 1u);
  ASSERT_EQ(map["navs"]["tors"].size(), 40u);
  EXPECT_EQ(map["navs"]["tors"][39], links[39]);

  // No address at all, or a page on no space: nothing is filed.
  Json empty = Json::object();
  EXPECT_FALSE(report(empty, {{"nav", links}}).navs_changed);
  Json off = {{"href", "https://" + test::portal_domain() + "/"}};
  EXPECT_FALSE(report(off, {{"nav", links}}).navs_changed);
  EXPECT_FALSE(off.contains("navs"));
}

TEST(Lists, SmallHelpers) {
  EXPECT_EQ(trim_trailing_slashes("/a/b///"), "/a/b");
  EXPECT_EQ(trim_trailing_slashes("/"), "");
  EXPECT_EQ(url_without_fragment(url(on_host("vex", "/p?q=1#frag"))), on_host("vex", "/p?q=1"));
  EXPECT_EQ(url_without_fragment(url(on_host("vex", "/p#"))), on_host("vex", "/p"));
  EXPECT_FALSE(recent_url_differs(Json{{"u", "a"}, {"t", "1"}}, Json{{"u", "a"}}));
  EXPECT_TRUE(recent_url_differs(Json{{"u", "a"}}, Json{{"u", "b"}}));
  EXPECT_TRUE(recent_url_differs(Json{{"u", "a"}}, 5));
  EXPECT_FALSE(recent_url_differs(5, Json{{"t", "no u"}})) << "both count as null";
  EXPECT_TRUE(recent_url_differs(Json{{"u", 1}}, Json{{"u", 1.0}}));
}

}  // namespace
}  // namespace orvane

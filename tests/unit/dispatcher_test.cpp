#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/settings.h"
#include "core/spaces.h"
#include "core/startup.h"
#include "fake/app_fixture.h"
#include "frame/commands.h"
#include "frame/dispatcher.h"
#include "frame/menus.h"
#include "frame/opener.h"
#include "frame/views.h"
#include "unit/portal_urls.h"

namespace orvane {
namespace {

using fake::TempDir;
using fake::TestApp;
using test::home_url;
using test::on_host;

// The main window (1280 x 840) with the content view on a page of `vex`, the space the state
// shows; the navigation file goes to a private directory.
struct Dispatcher {
  TestApp t;
  TempDir dir;
  Dispatcher() {
    EXPECT_TRUE(t.platform.create_window(t.ctx.config.windows[0]));
    t.platform.set_window_geometry("main", {1280, 840}, 1);
    EXPECT_TRUE(t.platform.add_child_view(
        "main", build_space_webview(t.app, "content", on_host("vex", "/projets")), {68, 44},
        {1212, 770}));
    t.platform.set_data_dir(dir.path.string());
    t.state.shared_state.set({{"space", "vex"}});
    t.platform.set_menu_handler([this](const std::string& id) { on_menu_event(t.app, id); });
    t.platform.clear_ops();
  }
  // What the platform was asked to do, without the reads.
  std::vector<std::string> effects() {
    static const std::set<std::string> reads = {"inner_size",    "scale_factor", "is_focused",
                                                "is_fullscreen", "view_size",    "outer_position"};
    std::vector<std::string> out;
    for (const std::string& op : t.platform.ops()) {
      if (!reads.count(op.substr(0, op.find(' ')))) out.push_back(op);
    }
    return out;
  }
  void go(const std::string& id) { dispatch_action(t.app, id); }
  bool file_saved() { return std::filesystem::exists(dir.path / "navigation.json"); }
  Json key(const char* name) {
    return t.state.shared_state.with([&](Json& map) { return map.value(name, Json("<absent>")); });
  }
  // A detail view showing `address`, the pane open on it.
  void open_detail(const std::string& address) {
    EXPECT_TRUE(t.platform.add_child_view("main", build_content_webview(t.app, "detail", address),
                                          {0, 0}, {100, 100}));
    t.state.detail_url.set(parse_url(address));
    t.platform.clear_ops();
  }
};

// Each wanted text begins one of the effects, in this order.
void expect_in_order(const std::vector<std::string>& got, const std::vector<std::string>& wanted,
                     const std::string& what) {
  std::size_t at = 0;
  for (const std::string& want : wanted) {
    while (at < got.size() && got[at].rfind(want, 0) != 0) ++at;
    EXPECT_LT(at, got.size()) << what << ": missing " << want;
    ++at;
  }
}

// The effects of one id, in order: each expected text must begin one of the effects, in this
// order; no expectations means the id did nothing at all.
TEST(Dispatcher, EveryIdAndPrefix) {
  const std::string page = on_host("lun", "/x?a=1");
  const std::string ctx = "eval content window.__ovCtx&&__ovCtx(";
  struct Case {
    std::string id;
    std::vector<std::string> effects;
  };
  const Case cases[] = {
      // Unknown ids, and ids of the right shape with an unknown word.
      {"", {}},
      {"close", {}},
      {"Reload", {}},
      {"reload ", {}},
      {"theme:sepia", {}},
      {"act:open", {}},
      {"zoom", {}},
      {"restart", {}},  // no update waiting
      // Fixed ids.
      {"act:new", {"eval content window.__ovAct&&__ovAct('new')"}},
      {"act:export", {"eval content window.__ovAct&&__ovAct('export')"}},
      {"back", {"go_back content"}},
      {"forward", {"go_forward content"}},
      {"reload", {"reload content"}},
      {"print", {"print content"}},
      {"pane_changed",
       {"eval content dispatchEvent(new Event('focus'));dispatchEvent(new "
        "Event('pending-refresh'));document.dispatchEvent(new Event('visibilitychange'))"}},
      {"account", {"navigate content " + space_url("home", "/compte").href()}},
      {"find", {"focus_view content", "eval content window.__ovFind && __ovFind(0)"}},
      {"find_next", {"focus_view content", "eval content window.__ovFind && __ovFind(1)"}},
      {"find_prev", {"focus_view content", "eval content window.__ovFind && __ovFind(-1)"}},
      {"keys", {"focus_view content", "eval content window.__ovFind && __ovKeys()"}},
      {"help", {"open_external " + std::string(settings::kHelpUrl)}},
      {"mail", {"open_external mailto:" + std::string(settings::kSupportEmail)}},
      {"win", {"create_window page-1", "add_child_view page-1 page-1"}},
      // url: and win: show only https portal pages inside the application.
      {"url:" + page, {"navigate content " + page}},
      {"url:http://lun." + test::portal_domain() + "/x", {}},
      {"url:https://example.com/", {}},
      {"url:javascript:alert(1)", {}},
      {"url:/relative", {}},
      {"url: " + page, {"navigate content " + page}},  // the URL parser drops outer blanks
      {"win:" + page, {"create_window page-1", "add_child_view page-1 page-1"}},
      {"win:http://lun." + test::portal_domain() + "/x", {}},
      {"win:https://example.com/", {}},
      // ext: any http or https address, through the opener gate.
      {"ext:https://example.com/a b", {"open_external https://example.com/a%20b"}},
      {"ext:http://example.com/", {"open_external http://example.com/"}},
      {"ext:mailto:a@example.com", {}},
      {"ext:file:///etc/passwd", {}},
      {"ext:ovapp://local/chrome.html", {}},
      {"ext:" + std::string(settings::kDeepLinkScheme) + "://idp?code=1", {}},
      {"copy:  a \"b\" ", {"clipboard_write_text   a \"b\" "}},
      {"copy:", {"clipboard_write_text"}},
      // ctx: the whole argument an unsigned 32-bit decimal number, else 999.
      {"ctx:3", {ctx + "3)"}},
      {"ctx:+3", {ctx + "3)"}},
      {"ctx:007", {ctx + "7)"}},
      {"ctx:4294967295", {ctx + "4294967295)"}},
      {"ctx:4294967296", {ctx + "999)"}},
      {"ctx:-1", {ctx + "999)"}},
      {"ctx: 42", {ctx + "999)"}},
      {"ctx:42 ", {ctx + "999)"}},
      {"ctx:0x1a", {ctx + "999)"}},
      {"ctx:42px", {ctx + "999)"}},
      {"ctx:++3", {ctx + "999)"}},
      {"ctx:+", {ctx + "999)"}},
      {"ctx:", {ctx + "999)"}},
      // pane: https portal pages only; the first one builds the detail view.
      {"pane:" + page, {"add_child_view main detail 0,0 100x100", "set_view_bounds content"}},
      {"pane:http://lun." + test::portal_domain() + "/x", {}},
      {"pane:https://example.com/", {}},
      {"pane:data:text/html,x", {}},
  };
  for (const Case& c : cases) {
    Dispatcher d;
    d.go(c.id);
    const std::vector<std::string> got = d.effects();
    expect_in_order(got, c.effects, c.id);
    if (c.effects.empty()) {
      EXPECT_EQ(got, std::vector<std::string>{}) << c.id;
    }
  }
}

// Rows whose effect depends on the state: each starts from the fixture with `state` merged into
// the map (and the detail pane open on a page when `pane`), then must give `effects` in order.
// A menu item that clicks a control of a page (File › Export and its key, a row action of the
// context menu) is the user's press given for that page: the control's handler may act on it,
// once. Other items give the page nothing, and neither does a page that asks for the same item
// itself.
TEST(Dispatcher, MenuItemsThatClickAControlOfThePageGiveItThePress) {
  struct Case {
    const char* what;
    std::string id;
    bool given;
  };
  const Case cases[] = {
      {"File > Export", "act:export", true},
      {"File > New", "act:new", true},
      {"a row action of the context menu", bind_menu_id("content", "ctx:2"), true},
      {"Reload", "reload", false},
      {"another context menu item", bind_menu_id("content", "favlink"), false},
  };
  for (const Case& c : cases) {
    Dispatcher d;
    d.t.platform.user_input("the menu");
    d.t.platform.menu(c.id);
    EXPECT_EQ(take_user_input(d.t.app, "content"), c.given) << c.what;
    EXPECT_FALSE(take_user_input(d.t.app, "content")) << c.what << ": once";
  }
  Dispatcher d;
  d.t.platform.user_input("the palette");
  d.go("act:export");
  EXPECT_FALSE(take_user_input(d.t.app, "content"));
}

// A menu key held down chooses its item again with each auto-repeat: that is no new press, and
// gives nothing again, whichever space's view the item acts on by then. The key pressed anew does.
TEST(Dispatcher, AMenuKeysRepeatGivesNoPressAgain) {
  Dispatcher d;
  const std::string lun = std::string(kSpaceViewPrefix) + "lun";
  ASSERT_TRUE(d.t.platform.add_child_view(
      "main", build_space_webview(d.t.app, lun, on_host("lun", "/")), {68, 44}, {1212, 770}));
  d.t.platform.user_input("the menu");
  d.t.platform.menu("act:export");
  EXPECT_TRUE(take_user_input(d.t.app, "content"));
  d.t.state.active_view.set(lun);
  d.t.platform.menu("act:export");
  EXPECT_FALSE(take_user_input(d.t.app, lun)) << "the key's repeat";
  d.t.platform.user_input("the menu");
  d.t.platform.menu("act:export");
  EXPECT_TRUE(take_user_input(d.t.app, lun)) << "the key again";
}

TEST(Dispatcher, FrameLookAndWindowRows) {
  const std::string apply = "eval content window.__ovApply&&__ovApply(";
  const std::string detail = on_host("vex", "/d/1");
  struct Case {
    std::string id;
    Json state;
    bool pane;
    std::vector<std::string> effects;
  };
  const Case cases[] = {
      {"palette", Json::object(), false, {"create_window palette"}},
      {"prefs", Json::object(), false, {"create_window prefs"}},
      {"act:import", Json::object(), false, {"pick_file main"}},
      {"notifs", Json::object(), false, {"navigate content " + space_url("home", "/").href()}},
      {"update", Json::object(), false, {"eval main window.ov&&ov({\"upd\":{\"s\":\"check\"}})"}},
      {"pane_close", Json::object(), true, {"hide_view detail", "navigate detail about:blank"}},
      // The pane mode flips the stored flag, closing an open pane when it was on.
      {"pane_mode",
       Json::object(),
       true,
       {"hide_view detail", "navigate detail about:blank", apply + "{\"pane\":false})"}},
      {"pane_mode", {{"paneMode", false}}, true, {apply + "{\"pane\":true})"}},
      {"dense", Json::object(), false, {apply + "{\"dense\":true})"}},
      {"dense", {{"dense", true}}, false, {apply + "{\"dense\":false})"}},
      {"side", Json::object(), false, {apply + "{\"side\":false})"}},
      {"side", {{"side", false}}, false, {apply + "{\"side\":true})"}},
      {"theme:light",
       Json::object(),
       false,
       {apply + "{\"theme\":\"light\"})", "set_menu_bar main"}},
      {"theme:dark", Json::object(), false, {apply + "{\"theme\":\"dark\"})", "set_menu_bar main"}},
      {"theme:system",
       Json::object(),
       false,
       {apply + "{\"theme\":\"system\"})", "set_menu_bar main"}},
  };
  for (const Case& c : cases) {
    Dispatcher d;
    if (c.pane) d.open_detail(detail);
    d.t.state.shared_state.with([&](Json& map) { map.update(c.state); });
    d.go(c.id);
    expect_in_order(d.effects(), c.effects, c.id + " " + c.state.dump());
    // The pane stays open unless the row closes it.
    const bool closes = c.pane && c.effects.front() == "hide_view detail";
    EXPECT_EQ(d.t.state.detail_url.get().has_value(), c.pane && !closes) << c.id << " " << c.state;
  }
}

// The star pins the page the chrome shows, and a second press takes it off again.
TEST(Dispatcher, FavouriteOfTheCurrentPage) {
  Dispatcher d;
  d.t.state.shared_state.with([&](Json& map) {
    map["href"] = on_host("vex", "/projets#top");
    map["title"] = "Projets";
  });
  d.go("fav");
  Json favs = d.key("favs");
  ASSERT_EQ(favs.size(), 1u);
  EXPECT_EQ(favs[0]["u"], on_host("vex", "/projets"));
  EXPECT_EQ(favs[0]["t"], "Projets");
  EXPECT_EQ(favs[0]["s"], "vex");
  EXPECT_TRUE(d.file_saved());
  d.go("fav");
  EXPECT_EQ(d.key("favs"), Json::array());
}

TEST(Dispatcher, NothingWithoutAnActiveView) {
  Dispatcher d;
  d.t.state.active_view.set("sp-9");  // closed
  for (const char* id : {"reload", "back", "home", "url:https://vex.orvane.com/", "recents"}) {
    d.go(id);
  }
  EXPECT_EQ(d.effects(), std::vector<std::string>{});
}

TEST(Dispatcher, TargetIsTheFocusedPageWindow) {
  Dispatcher d;
  open_standalone_window(d.t.app, on_host("vex", "/a"));
  d.t.platform.set_window_focus("page-1", true);
  d.t.platform.clear_ops();
  d.go("back");
  d.go("ctx:2");
  d.go("url:" + on_host("vex", "/b"));
  d.go("act:new");  // page actions stay with the active content view
  EXPECT_EQ(d.effects(),
            (std::vector<std::string>{"go_back page-1", "eval page-1 window.__ovCtx&&__ovCtx(2)",
                                      "navigate page-1 " + on_host("vex", "/b"),
                                      "eval content window.__ovAct&&__ovAct('new')"}));
}

TEST(Dispatcher, ZoomClampsAndReports) {
  Dispatcher d;
  for (int i = 0; i < 10; ++i) d.go("zoom_in");
  EXPECT_EQ(d.key("zoom"), Json(200));
  EXPECT_DOUBLE_EQ(d.t.platform.view("content")->zoom, 2.0);
  d.go("zoom_in");
  EXPECT_EQ(d.key("zoom"), Json(200));
  d.go("zoom_reset");
  EXPECT_EQ(d.key("zoom"), Json(100));
  for (int i = 0; i < 6; ++i) d.go("zoom_out");
  EXPECT_EQ(d.key("zoom"), Json(50));
  EXPECT_DOUBLE_EQ(d.t.state.zoom_factor.get(), 0.5);
  d.go("zoom_out");
  EXPECT_EQ(d.key("zoom"), Json(50));
  EXPECT_TRUE(d.key("zoom").is_number_unsigned());
}

TEST(Dispatcher, PaneWidth) {
  struct Case {
    const char* arg;
    Json stored;  // null: back to the default, saved at once
  };
  const Case cases[] = {
      {"420", 420.0},     {"+420", 420.0},   {"420.5", 420.5},  {"5e-324", 5e-324},
      {"0", nullptr},     {"-5", nullptr},   {"inf", nullptr},  {"nan", nullptr},
      {"1e999", nullptr}, {" 420", nullptr}, {"420 ", nullptr}, {"0x1a4", nullptr},
      {"420px", nullptr}, {"", nullptr},     {"+-4", nullptr},  {"infinity", nullptr}};
  for (const Case& c : cases) {
    Dispatcher d;
    d.go(std::string("pane_w:") + c.arg);
    EXPECT_EQ(d.key("paneW"), c.stored) << c.arg;
    EXPECT_EQ(d.file_saved(), c.stored.is_null()) << c.arg;
    EXPECT_FALSE(d.effects().empty()) << c.arg << ": the layout runs";
  }
  // A valid width is saved when the drag ends.
  Dispatcher d;
  d.go("pane_w:500");
  d.go("pane_w_done");
  EXPECT_TRUE(d.file_saved());
}

TEST(Dispatcher, SpaceSwitch) {
  // The space already shown goes back to its dashboard.
  Dispatcher d;
  d.go("vex");
  EXPECT_EQ(d.effects(),
            (std::vector<std::string>{"navigate content " + space_dashboard_url("vex").href(),
                                      "unminimize_window main", "focus_window main"}));
  // Another space gets a view of its own, shown, then the main window comes forward.
  Dispatcher other;
  other.go("lun");
  auto got = other.effects();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front().rfind("add_child_view main sp-1", 0), 0u) << got.front();
  EXPECT_EQ(other.t.state.active_view.get(), "sp-1");
  EXPECT_EQ(other.key("space"), "lun");
  EXPECT_EQ(std::vector<std::string>(got.end() - 2, got.end()),
            (std::vector<std::string>{"unminimize_window main", "focus_window main"}));
}

// The targets that give a view the keyboard or bring the main window forward: for the user as
// they always did; for a page alone, the keyboard moves only inside the main window while it has
// the keyboard already, and the window never comes forward.
TEST(Dispatcher, APageAloneTakesNoKeyboardFromAnotherWindow) {
  using Ops = std::vector<std::string>;
  struct Case {
    std::string id;
    Ops for_user;         // the main window without the keyboard
    Ops for_page_inside;  // a page alone while the main window has the keyboard
  };
  const Ops forward = {"unminimize_window main", "focus_window main"};
  const Case cases[] = {
      {"vex", forward, {}},
      // The pane closes first, its keyboard back to the view still shown.
      {"lun",
       {"focus_view content", "focus_view sp-2", forward[0], forward[1]},
       {"focus_view content", "focus_view sp-2"}},
      {"notifs",
       {"focus_view content", "focus_view sp-1"},
       {"focus_view content", "focus_view sp-1"}},
      {"find", {"focus_view content"}, {"focus_view content"}},
      {"keys", {"focus_view content"}, {"focus_view content"}},
      {"pane_close", {"focus_view content"}, {"focus_view content"}},
      {"pane_full", {"focus_view content"}, {"focus_view content"}},
      {"pane_mode", {"focus_view content"}, {"focus_view content"}},
  };
  struct Run {
    Acting acting;
    bool main_focused;
    const Ops Case::*expected;  // nothing: no such operation at all
  };
  const Run runs[] = {{Acting::kForUser, false, &Case::for_user},
                      {Acting::kForPage, true, &Case::for_page_inside},
                      {Acting::kForPage, false, nullptr}};
  for (const Case& c : cases) {
    for (const Run& run : runs) {
      Dispatcher d;
      // A home view on its root page, for the notifications, and an open pane.
      ASSERT_TRUE(create_space_view(d.t.app, "home", home_url("/")));
      d.open_detail(on_host("vex", "/d/1"));
      d.t.platform.set_window_focus("main", run.main_focused);
      d.t.platform.clear_ops();
      dispatch_action(d.t.app, c.id, run.acting);
      Ops got;
      for (const std::string& op : d.effects()) {
        if (op.starts_with("focus_") || op.starts_with("unminimize_")) got.push_back(op);
      }
      EXPECT_EQ(got, run.expected ? c.*run.expected : Ops{})
          << c.id << (run.acting == Acting::kForUser ? " for the user" : " for a page")
          << (run.main_focused ? ", the main window focused" : "");
    }
  }
}

TEST(Dispatcher, PaneFullOpensOnlyPortalPagesInTheMainView) {
  struct Case {
    std::string shown;
    bool opened;
  };
  const Case cases[] = {{on_host("vex", "/d/1"), true},
                        {"http://vex." + test::portal_domain() + "/d/1", false},
                        {"https://example.com/", false},
                        {"about:blank", false}};
  for (const Case& c : cases) {
    Dispatcher d;
    d.open_detail(c.shown);
    d.go("pane_full");
    EXPECT_FALSE(d.t.state.detail_url.get()) << c.shown;
    EXPECT_EQ(d.t.platform.view("content")->url, c.opened ? c.shown : on_host("vex", "/projets"))
        << c.shown;
  }
}

TEST(Dispatcher, PaneReusesTheDetailView) {
  Dispatcher d;
  d.open_detail(on_host("vex", "/d/1"));
  d.t.platform.hide_view("detail");
  d.go("pane:" + on_host("vex", "/d/2"));
  EXPECT_EQ(d.t.platform.view("detail")->url, on_host("vex", "/d/2"));
  EXPECT_TRUE(d.t.platform.view("detail")->visible);
  EXPECT_EQ(d.t.state.detail_url.get()->href(), on_host("vex", "/d/2"));
  EXPECT_EQ(d.key("paneTitle"), "");
  // A refused address leaves the pane as it was.
  d.go("pane:https://example.com/");
  EXPECT_EQ(d.t.state.detail_url.get()->href(), on_host("vex", "/d/2"));
}

TEST(Dispatcher, FindGoesToTheFocusedDetailPane) {
  Dispatcher d;
  d.open_detail(on_host("vex", "/d/1"));
  d.t.state.detail_focused.set(true);
  d.go("find");
  EXPECT_EQ(d.effects(), (std::vector<std::string>{"focus_view detail",
                                                   "eval detail window.__ovFind && __ovFind(0)"}));
  // With the pane closed, the target view.
  d.t.state.detail_url.set(std::nullopt);
  d.t.platform.clear_ops();
  d.go("keys");
  EXPECT_EQ(d.effects().front(), "focus_view content");
}

TEST(Dispatcher, FavouriteOfTheContextLinkKeepsTheLink) {
  Dispatcher d;
  const ContextLink link{on_host("lun", "/f"), "Budget"};
  d.t.state.context_link.set(link);
  d.go("favlink");
  Json favs = d.key("favs");
  ASSERT_TRUE(favs.is_array());
  ASSERT_EQ(favs.size(), 1u);
  EXPECT_EQ(favs[0]["u"], link.url);
  EXPECT_EQ(favs[0]["t"], "Budget");
  EXPECT_TRUE(d.t.state.context_link.get());
}

TEST(Dispatcher, RestartWithoutInstallableUpdateClearsProgress) {
  Dispatcher d;
  PendingUpdate pending;
  pending.bytes = "bytes";
  d.t.state.pending_update.set(pending);
  d.t.platform.fail("install_update");
  d.go("restart");
  EXPECT_FALSE(d.t.state.pending_update.get());
  EXPECT_EQ(d.key("upd"), nullptr);
}

TEST(Dispatcher, ParsedArgumentsOfPrefixes) {
  EXPECT_FALSE(parse_prefixed_url("url:https://a.test/", "win:"));
  EXPECT_FALSE(parse_prefixed_url("url:ftp://a.test/", "url:"));
  EXPECT_EQ(parse_prefixed_url("url:HTTPS://A.test", "url:")->href(), "https://a.test/");
  EXPECT_FALSE(parse_prefixed_url("url:https://a.test/" + std::string(5000, 'a'), "url:"));
  EXPECT_FALSE(keep_portal_url(std::nullopt));
  EXPECT_FALSE(json_string_value(nullptr));
  EXPECT_FALSE(json_string_value(&static_cast<const Json&>(Json(3))));
  const Json text = "x";
  EXPECT_EQ(json_string_value(&text), "x");
}

// The recents pop-up as (id, text, enabled) rows, separators as "--".
std::vector<std::string> rows(const Menu& menu) {
  std::vector<std::string> out;
  for (const MenuItem& item : menu.items) {
    if (item.kind == MenuItemKind::kSeparator) {
      out.push_back("--");
    } else {
      out.push_back(item.id + "|" + item.text + (item.enabled ? "" : "|off"));
    }
  }
  return out;
}

TEST(RecentsMenu, EmptyListsInEachLanguage) {
  struct Case {
    const char* lang;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"fr",
       {"-0|Favoris|off", "-e0|Aucun favori : l’étoile épingle la page ouverte|off", "--",
        "-1|Récents|off", "-e1|Aucune page récente|off"}},
      {"en",
       {"-0|Favourites|off", "-e0|No favourites yet: the star pins the open page|off", "--",
        "-1|Recent|off", "-e1|No recent pages|off"}},
      {"pt",
       {"-0|Favoritos|off", "-e0|Sem favoritos: a estrela fixa a página aberta|off", "--",
        "-1|Recentes|off", "-e1|Sem páginas recentes|off"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rows(recents_menu(c.lang, Json::array(), Json::array())), c.rows) << c.lang;
  }
  // Not a list counts as empty.
  EXPECT_EQ(rows(recents_menu("fr", nullptr, Json::object())), cases[0].rows);
}

TEST(RecentsMenu, EntriesWithTheirSpaceLabel) {
  const Json favs = Json::array({
      {{"u", on_host("vex", "/a")}, {"t", "Devis"}, {"s", "vex"}},
      {{"u", home_url("/b")}, {"t", "Accueil"}, {"s", "home"}},
      {{"u", on_host("lun", "/c")}, {"s", "lun"}},  // no title
      {{"u", 7}, {"t", "Sans"}, {"s", "tors"}},     // no address
      "not an entry",
      {{"u", home_url("/d")}, {"t", std::string(300, 'x')}, {"s", ""}},
  });
  Json recents = Json::array();
  for (int i = 0; i < 20; ++i) {
    recents.push_back({{"u", on_host("tors", "/" + std::to_string(i))}, {"t", "R"}, {"s", "tors"}});
  }
  const std::vector<std::string> got = rows(recents_menu("en", favs, recents));
  ASSERT_EQ(got.size(), 1u + 6u + 1u + 1u + 15u);
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 6),
            (std::vector<std::string>{
                "-0|Favourites|off", "url:" + on_host("vex", "/a") + "|Devis · VEX",
                "url:" + home_url("/b") + "|Accueil · Orvane",
                "url:" + on_host("lun", "/c") + "| · Lun", "url:|Sans · TORS", "url:| · Orvane"}));
  // Page titles are cut for the native surface.
  EXPECT_EQ(got[6], "url:" + home_url("/d") + "|" + std::string(200, 'x') + " · Orvane");
  EXPECT_EQ(got[7], "--");
  EXPECT_EQ(got[9], "url:" + on_host("tors", "/0") + "|R · TORS");
  EXPECT_EQ(got.back(), "url:" + on_host("tors", "/14") + "|R · TORS");
}

TEST(RecentsMenu, PopsUpOverTheMainWindowAndItsChoiceNavigates) {
  Dispatcher d;
  d.t.state.shared_state.set(
      {{"lang", "pt"}, {"recents", {{{"u", on_host("lun", "/r")}, {"t", "R"}, {"s", "lun"}}}}});
  d.go("recents");
  auto popups = d.t.platform.popups();
  ASSERT_EQ(popups.size(), 1u);
  EXPECT_EQ(rows(popups[0]).back(), "url:" + on_host("lun", "/r") + "|R · Lun");
  EXPECT_EQ(rows(popups[0]).front(), "-0|Favoritos|off");

  d.t.platform.menu(popups[0].items.back().id);
  EXPECT_EQ(d.t.platform.view("content")->url, on_host("lun", "/r"));

  // Without the main window nothing is shown.
  ASSERT_TRUE(d.t.platform.close_window("main"));
  d.t.platform.clear_ops();
  show_recents_menu(d.t.app);
  EXPECT_EQ(d.t.platform.popups().size(), 1u);
}

TEST(Texts, LanguageAndFlags) {
  TestApp t;
  struct LangCase {
    Json lang;
    const char* code;
  };
  const LangCase langs[] = {{"en", "en"}, {"pt", "pt"},    {"fr", "fr"},
                            {"EN", "fr"}, {"en-GB", "fr"}, {"", "fr"},
                            {7, "fr"},    {nullptr, "fr"}, {"<absent>", "fr"}};
  for (const LangCase& c : langs) {
    t.state.shared_state.set(c.lang == "<absent>" ? Json::object() : Json{{"lang", c.lang}});
    EXPECT_EQ(current_lang(t.app), c.code) << c.lang;
    EXPECT_EQ(pick_text(c.code, "f", "e", "p"), c.code == std::string("en")   ? "e"
                                                : c.code == std::string("pt") ? "p"
                                                                              : "f");
  }
  EXPECT_EQ(pick_text("EN", "f", "e", "p"), "f");
  EXPECT_EQ(pick_text("ptx", "f", "e", "p"), "f");

  t.state.shared_state.set({{"dense", true}, {"side", "yes"}, {"paneMode", 0}});
  EXPECT_TRUE(pref_flag(t.app, "dense", false));
  EXPECT_TRUE(pref_flag(t.app, "side", true));
  EXPECT_FALSE(pref_flag(t.app, "paneMode", false));
  EXPECT_TRUE(pref_flag(t.app, "absent", true));
}

TEST(Opener, Gate) {
  const std::string deep = std::string(settings::kDeepLinkScheme) + "://idp?code=1";
  struct Case {
    std::string address;
    bool with_gesture;
    bool without_gesture;
  };
  const Case cases[] = {
      {"https://example.com/", true, true},
      {"http://example.com/", true, true},
      {"mailto:a@example.com", true, false},
      {"tel:+33123456789", true, false},
      {"file:///etc/passwd", false, false},
      {"ovapp://local/chrome.html", false, false},
      {deep, false, false},
      {"javascript:alert(1)", false, false},
      {"data:text/html,x", false, false},
      {"blob:https://example.com/1", false, false},
      {"ftp://example.com/", false, false},
      {"sms:123", false, false},
  };
  for (const Case& c : cases) {
    auto url = parse_url(c.address);
    ASSERT_TRUE(url) << c.address;
    EXPECT_EQ(opener_allows(*url, true), c.with_gesture) << c.address;
    EXPECT_EQ(opener_allows(*url, false), c.without_gesture) << c.address;
  }
  // Only what passes reaches the system, as the parser serialises it.
  TestApp t;
  EXPECT_TRUE(open_external_url(t.app, "HTTPS://Example.com", false));
  EXPECT_FALSE(open_external_url(t.app, "not an address", true));
  EXPECT_FALSE(open_external_url(t.app, "https://example.com/" + std::string(5000, 'a'), true));
  EXPECT_FALSE(open_external_url(t.app, "file:///etc/passwd", true));
  EXPECT_EQ(t.platform.ops(), std::vector<std::string>{"open_external https://example.com/"});
}

}  // namespace
}  // namespace orvane

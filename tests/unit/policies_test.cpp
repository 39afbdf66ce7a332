#include <gtest/gtest.h>

#include <fstream>

#include "core/settings.h"
#include "core/space_views.h"
#include "fake/app_fixture.h"
#include "frame/commands.h"
#include "frame/views.h"
#include "services/download_names.h"
#include "services/policies.h"
#include "unit/portal_urls.h"

namespace orvane {
namespace {

using fake::TempDir;
using fake::TestApp;
using test::home_url;
using test::on_host;
using test::url;

const std::string kIdentity = "https://" + std::string(settings::kIdentityHost);
const std::string kGoogle = "https://" + std::string(settings::kGoogleAccountsHost);
const std::string kCallback = kIdentity + "/ui/login/login/externalidp/callback";
const std::string kCallbackEncoded = "https%3A%2F%2F" + std::string(settings::kIdentityHost) +
                                     "%2Fui%2Flogin%2Flogin%2Fexternalidp%2Fcallback";

Navigation nav(const std::string& address, bool gesture = true, std::string method = "GET") {
  Navigation n;
  n.url = url(address);
  n.method = std::move(method);
  n.user_gesture = gesture;
  return n;
}

// The user's press of a link in a portal page, straight to the address: the user signing in.
Navigation pressed_link(const std::string& address, bool gesture = true) {
  static std::uint64_t serial = 0;
  Navigation n = nav(address, gesture);
  n.pressed = UserInput{++serial, fake::FakePlatform::kSteadyStart, false};
  return n;
}

std::vector<std::string> ops_with(TestApp& t, std::string_view part) {
  std::vector<std::string> out;
  for (const std::string& op : t.platform.ops()) {
    if (op.find(part) != std::string::npos) out.push_back(op);
  }
  return out;
}

TEST(SignInHandOff, AddressTable) {
  const std::string google_auth = kGoogle + "/o/oauth2/v2/auth";
  const std::string orvane_auth = kIdentity + "/oauth/v2/authorize";
  struct Case {
    std::string address;
    std::string hand_off;  // empty: no hand-off
    std::string return_to;
  };
  const Case cases[] = {
      // The whole authorize query goes along unchanged; the return keeps its own query.
      {google_auth + "?client_id=a%20b&redirect_uri=" + kCallbackEncoded + "%3Fstate%3Ds1&x=1",
       kIdentity + "/ov-app-idp/google?client_id=a%20b&redirect_uri=" + kCallbackEncoded +
           "%3Fstate%3Ds1&x=1",
       kCallback + "?state=s1"},
      // Encoded key, "+" for a space in the value.
      {orvane_auth + "?redirect%5Furi=" + kCallbackEncoded + "%3Fa%3Db+c",
       kIdentity + "/ov-app-idp/orvane?redirect%5Furi=" + kCallbackEncoded + "%3Fa%3Db+c",
       kCallback + "?a=b%20c"},
      // The callback on another host of the portal is handed off there.
      {orvane_auth + "?redirect_uri=" + on_host("vex", "/ui/login/login/externalidp/callback"),
       on_host("vex", "/ov-app-idp/orvane?redirect_uri=") + on_host("vex") +
           "ui/login/login/externalidp/callback",
       on_host("vex", "/ui/login/login/externalidp/callback")},
      // Only the first redirect_uri counts, even when the second is the callback.
      {google_auth +
           "?redirect_uri=https%3A%2F%2Fexample.net%2Fcb&redirect_uri=" + kCallbackEncoded,
       "", ""},
      {google_auth + "/?redirect_uri=" + kCallbackEncoded, "", ""},
      {"https://x." + std::string(settings::kIdentityHost) +
           "/oauth/v2/authorize?redirect_uri=" + kCallbackEncoded,
       "", ""},
      {orvane_auth + "?redirect_uri=http%3A%2F%2F" + std::string(settings::kIdentityHost) +
           "%2Fui%2Flogin%2Flogin%2Fexternalidp%2Fcallback",
       "", ""},
      {orvane_auth + "?redirect_uri=" + kCallbackEncoded + "%2F", "", ""},
      {orvane_auth + "?redirect_uri=https%3A%2F%2Faccounts.example.net" +
           "%2Fui%2Flogin%2Flogin%2Fexternalidp%2Fcallback",
       "", ""},
      {orvane_auth + "?redirect_uri=not%20an%20address", "", ""},
      {orvane_auth + "?client_id=1", "", ""},
      {orvane_auth, "", ""},
      // The endpoints' paths are not swapped between hosts.
      {kGoogle + "/oauth/v2/authorize?redirect_uri=" + kCallbackEncoded, "", ""},
  };
  for (const Case& c : cases) {
    auto result = sign_in_hand_off(url(c.address));
    if (c.hand_off.empty()) {
      EXPECT_FALSE(result) << c.address;
      continue;
    }
    ASSERT_TRUE(result) << c.address;
    EXPECT_EQ(result->hand_off.href(), c.hand_off) << c.address;
    EXPECT_EQ(result->return_to.href(), c.return_to) << c.address;
  }
}

TEST(SignInHandOff, NavigationRecordsTheHandOffAndOpensTheBrowser) {
  TestApp t;
  const std::string authorize = kIdentity +
                                "/oauth/v2/authorize?state=a%26b&redirect_uri=" + kCallbackEncoded +
                                "%3Fs%3D1&state=second";
  // Also without a gesture: a sign-in page may start it from a script.
  EXPECT_FALSE(content_navigation_policy(t.app, "detail", pressed_link(authorize, false)));
  EXPECT_EQ(ops_with(t, "open_external"),
            std::vector<std::string>{"open_external " + kIdentity +
                                     "/ov-app-idp/orvane?state=a%26b&redirect_uri=" +
                                     kCallbackEncoded + "%3Fs%3D1&state=second"});
  // The first state pair, decoded, and the time of the hand-off.
  const auto pending = t.state.pending_sign_ins.get();
  ASSERT_TRUE(pending);
  ASSERT_EQ(pending->size(), 1u);
  EXPECT_EQ(pending->front().return_to, url(kCallback + "?s=1"));
  EXPECT_EQ(pending->front().state, "a&b");
  EXPECT_EQ(pending->front().at_ms, t.platform.now_ms());

  // No hand-off: the authorize request loads in the view.
  t.platform.clear_ops();
  EXPECT_TRUE(content_navigation_policy(
      t.app, "content",
      pressed_link(kIdentity + "/oauth/v2/authorize?redirect_uri=http%3A%2F%2Fx." +
                   std::string(settings::kPortalDomain) +
                   "%2Fui%2Flogin%2Flogin%2Fexternalidp%2Fcallback")));
  EXPECT_TRUE(ops_with(t, "open_external").empty());
  EXPECT_EQ(t.state.pending_sign_ins.get()->size(), 1u);
}

// Any page can plant an authorize request in a frame, move the top frame to one, or send a link
// of the portal on to one: only a load that the user's press in a portal page started, through
// the portal alone, is the user signing in. Anything else is no hand-off and loads where it was
// asked, with no record, no file and no browser.
TEST(SignInHandOff, OnlyALoadTheUsersPressStartedHandsOff) {
  const std::string authorize = kGoogle + "/o/oauth2/v2/auth?redirect_uri=" + kCallbackEncoded;
  const std::string domain(settings::kPortalDomain);
  struct Case {
    const char* what;
    bool pressed;
    // For a server redirect: whether it is the view's own load, and the steps before it.
    std::optional<std::optional<bool>> redirect_main_frame;
    std::vector<std::string> steps;
    bool new_window = false;
    bool hand_off = false;
  };
  const Case cases[] = {
      {"a pressed link to it", true, std::nullopt, {}, false, true},
      {"no press", false, std::nullopt, {}},
      {"a pressed link that opens a window, in its place", true, std::nullopt, {}, true, true},
      {"through the portal's sign-in link",
       true,
       true,
       {home_url("/signin?idp=google")},
       false,
       true},
      {"through the identity service's sign-in page",
       true,
       true,
       {kIdentity + "/signin?idp=google", kIdentity + "/oauth/v2/authorize?x=1"},
       false,
       true},
      {"the portal's sign-in link, no press", false, true, {home_url("/signin?idp=google")}},
      {"a frame's redirect", true, std::optional<bool>(), {home_url("/signin")}},
      {"through an outside link of a portal page", true, true, {"https://example.net/redirect"}},
      {"through an outside step between the portal's",
       true,
       true,
       {home_url("/go"), "https://example.net/r", home_url("/r")}},
      {"through a portal page over plain http", true, true, {"http://app." + domain + "/signin"}},
      {"through a look-alike of the portal domain", true, true, {"https://x" + domain + "/signin"}},
  };
  // With a state, and without: a hand-off without one admits any return.
  const std::string addresses[] = {authorize + "&state=EVIL", authorize};
  for (const Case& c : cases) {
    for (const std::string& address : addresses) {
      TempDir dir;
      TestApp t;
      t.platform.set_data_dir(dir.path.string());
      Navigation n = c.pressed ? pressed_link(address, false) : nav(address, false);
      n.new_window = c.new_window;
      if (c.redirect_main_frame) {
        n.redirect = true;
        n.main_frame = *c.redirect_main_frame;
        for (const std::string& step : c.steps) n.load_steps.push_back(url(step));
      }
      EXPECT_EQ(content_navigation_policy(t.app, "content", n), !c.hand_off) << c.what;
      EXPECT_EQ(ops_with(t, "open_external").size(), c.hand_off ? 1u : 0u) << c.what;
      EXPECT_EQ(std::filesystem::exists(dir.path / "sign-in.json"), c.hand_off) << c.what;
      if (!c.hand_off) {
        EXPECT_FALSE(t.state.pending_sign_ins.get()) << c.what << ": not even read";
      }
    }
  }
}

TEST(SignInHandOff, AViewHandsOffAtMostOncePerInterval) {
  TestApp t;
  const std::string authorize = kGoogle + "/o/oauth2/v2/auth?redirect_uri=" + kCallbackEncoded;
  auto hand_off = [&](const std::string& label, const std::string& state) {
    t.platform.clear_ops();
    EXPECT_FALSE(
        content_navigation_policy(t.app, label, pressed_link(authorize + "&state=" + state)))
        << "never loads in the view";
    return ops_with(t, "open_external").size() == 1;
  };
  EXPECT_TRUE(hand_off("content", "s1"));
  t.platform.advance(kHandOffIntervalMs - 1);
  EXPECT_FALSE(hand_off("content", "s2"));
  EXPECT_TRUE(hand_off("detail", "s3")) << "each view has its own turn";
  t.platform.advance(1);
  EXPECT_TRUE(hand_off("content", "s4"));
  // The dropped one was never recorded.
  const auto pending = t.state.pending_sign_ins.get();
  ASSERT_TRUE(pending);
  std::vector<std::string> states;
  for (const PendingSignIn& p : *pending) states.push_back(p.state.value_or(""));
  EXPECT_EQ(states, (std::vector<std::string>{"s1", "s3", "s4"}));
  // The wall clock set back neither holds the next one nor shortens the interval.
  t.platform.set_now(t.platform.now_ms() - 60'000);
  EXPECT_FALSE(hand_off("content", "s5"));
  t.platform.advance(kHandOffIntervalMs);
  EXPECT_TRUE(hand_off("content", "s6"));
}

// One press, one hand-off: a press that admitted a target of its page, or a hand-off, admits no
// other; another press is one of its own.
TEST(SignInHandOff, APressBuysOneHandOff) {
  TestApp t;
  const std::string authorize = kGoogle + "/o/oauth2/v2/auth?redirect_uri=" + kCallbackEncoded;
  Navigation first = pressed_link(authorize + "&state=a");
  Navigation earlier = pressed_link(authorize + "&state=b");
  std::swap(first.pressed, earlier.pressed);
  EXPECT_FALSE(content_navigation_policy(t.app, "content", first));
  t.platform.advance(kHandOffIntervalMs);
  EXPECT_FALSE(content_navigation_policy(t.app, "content", first)) << "cancelled all the same";
  EXPECT_EQ(ops_with(t, "open_external").size(), 1u);
  EXPECT_FALSE(content_navigation_policy(t.app, "content", earlier));
  EXPECT_EQ(ops_with(t, "open_external").size(), 2u);
}

TEST(NavigationPolicy, CrossSpaceDecisions) {
  struct Case {
    std::string address;
    std::string method;
    bool gesture;
    std::optional<bool> main_frame;
    std::optional<std::string> served;
    std::optional<std::string> page;
    std::optional<std::string> target;
  };
  const std::string lun = on_host("lun", "/projects");
  const Case cases[] = {
      {lun, "GET", true, std::nullopt, "vex", "vex", "lun"},
      {home_url("/compte"), "GET", true, std::nullopt, "vex", "vex", "home"},
      // A form sent to another space stays: it is never replayed as a GET elsewhere.
      {lun, "POST", true, std::nullopt, "vex", "vex", std::nullopt},
      // A frame of another space loads in its frame; unknown frames count only with a gesture.
      {lun, "GET", true, false, "vex", "vex", std::nullopt},
      {lun, "GET", false, std::nullopt, "vex", "vex", std::nullopt},
      {lun, "GET", false, true, "vex", "vex", "lun"},
      // The view shows a page of another space, or a sign-in step.
      {lun, "GET", true, std::nullopt, "vex", "home", std::nullopt},
      {lun, "GET", true, std::nullopt, "vex", "", std::nullopt},
      {lun, "GET", true, std::nullopt, "vex", std::nullopt, std::nullopt},
      {lun, "GET", true, std::nullopt, std::nullopt, "vex", std::nullopt},
      {on_host("vex", "/x"), "GET", true, std::nullopt, "vex", "vex", std::nullopt},
      {"https://example.net/", "GET", true, std::nullopt, "vex", "vex", std::nullopt},
  };
  for (const Case& c : cases) {
    Navigation n = nav(c.address, c.gesture, c.method);
    n.main_frame = c.main_frame;
    EXPECT_EQ(cross_space_target(n, c.served, c.page), c.target)
        << c.address << " " << c.method << " gesture " << c.gesture;
  }
}

// The main window with `content` serving and showing `vex`.
struct PolicyApp {
  TestApp t;
  PolicyApp() {
    EXPECT_TRUE(t.platform.create_window(t.ctx.config.windows[0]));
    EXPECT_TRUE(t.platform.add_child_view(
        "main", build_space_webview(t.app, "content", on_host("vex", "/")), {68, 44}, {1212, 770}));
    t.state.view_spaces.set({{"content", "vex"}});
    t.state.view_page_spaces.set({{"content", "vex"}});
  }
  bool navigate(const std::string& label, const Navigation& n) {
    auto view = t.platform.view(label);
    EXPECT_TRUE(view && view->builder.navigation_policy) << label;
    return view && view->builder.navigation_policy(n);
  }
};

// A link to a window of its own: the window takes the press, and the sign-in that its first load
// turns out to be is handed off in its place, once.
TEST(SignInHandOff, AWindowThePressOpenedHandsOffInItsPlace) {
  PolicyApp a;
  a.t.platform.user_input("content");
  const UserInput press = *a.t.platform.last_input("content");
  Navigation window = nav(home_url("/signin?idp=google"));
  window.new_window = true;
  window.pressed = press;  // the press's own navigation asks for the window
  ASSERT_EQ(a.t.platform.view("content")->builder.new_window_policy(window),
            NewWindowAnswer::kAllow);
  Navigation load = pressed_link(kGoogle + "/o/oauth2/v2/auth?redirect_uri=" + kCallbackEncoded);
  load.pressed = press;
  load.pressed->carried = true;  // from the window's binding: the press that opened it
  load.redirect = true;
  load.main_frame = true;
  load.load_steps = {url(home_url("/signin?idp=google"))};
  load.from_opened_window = true;
  EXPECT_FALSE(a.navigate("content", load));
  EXPECT_EQ(ops_with(a.t, "open_external").size(), 1u);
  // It goes on once: the same load again, or the press as the window's own, buys nothing.
  a.t.platform.advance(kHandOffIntervalMs);
  EXPECT_FALSE(a.navigate("content", load));
  load.pressed->carried = false;
  EXPECT_FALSE(a.navigate("content", load));
  EXPECT_EQ(ops_with(a.t, "open_external").size(), 1u);
  // The press is spent all the same: the view's page gets nothing more for it.
  window.url = url(home_url("/other"));
  EXPECT_EQ(a.t.platform.view("content")->builder.new_window_policy(window),
            NewWindowAnswer::kDeny);
}

TEST(NavigationPolicy, ALinkIntoAnotherSpaceGoesToItsView) {
  PolicyApp a;
  const std::string lun = on_host("lun", "/projects");
  EXPECT_FALSE(a.navigate("content", nav(lun)));
  // Nothing is created inside the callback.
  EXPECT_TRUE(ops_with(a.t, "add_child_view main sp-").empty());
  a.t.platform.settle();
  EXPECT_EQ(a.t.state.view_spaces.get().at("sp-1"), "lun");
  EXPECT_EQ(a.t.platform.view("sp-1")->url, lun);
  EXPECT_EQ(a.t.state.active_view.get(), "sp-1");

  // The detail view and page windows are never routed.
  EXPECT_TRUE(a.t.platform.add_child_view(
      "main", build_content_webview(a.t.app, "detail", on_host("vex", "/"), "__ovPane"), {0, 0},
      {10, 10}));
  EXPECT_TRUE(a.navigate("detail", nav(on_host("tors", "/"))));
  a.t.platform.settle();
  EXPECT_FALSE(a.t.state.view_spaces.get().count("detail"));
  EXPECT_EQ(a.t.state.active_view.get(), "sp-1");
}

// A link the user pressed into another space is loaded in that space's view with its press: the
// sign-in it may lead to is handed off from there. A view made for it gets the press too, and a
// link no press started carries none.
TEST(NavigationPolicy, ALinkIntoAnotherSpaceCarriesItsPress) {
  PolicyApp a;
  const std::string lun = on_host("lun", "/signin?idp=google");
  Navigation link = pressed_link(lun);
  EXPECT_FALSE(a.navigate("content", link));
  a.t.platform.settle();
  const std::string carried =
      "carry_press sp-1 " + lun + " " + std::to_string(link.pressed->serial);
  EXPECT_EQ(ops_with(a.t, "carry_press").size(), 1u);
  EXPECT_EQ(ops_with(a.t, carried).size(), 1u);

  // The view exists now: the press is carried before it navigates.
  a.t.platform.clear_ops();
  Navigation again = pressed_link(lun);
  a.t.state.active_view.set("content");
  EXPECT_FALSE(a.navigate("content", again));
  a.t.platform.settle();
  const std::vector<std::string> ops = a.t.platform.ops();
  auto at = [&](const std::string& op) {
    return std::ranges::find_if(ops, [&](const std::string& o) { return o.starts_with(op); });
  };
  ASSERT_NE(at("carry_press sp-1 " + lun), ops.end());
  ASSERT_NE(at("navigate sp-1 " + lun), ops.end());
  EXPECT_LT(at("carry_press sp-1"), at("navigate sp-1"));

  a.t.platform.clear_ops();
  a.t.state.active_view.set("content");
  EXPECT_FALSE(a.navigate("content", nav(lun)));
  a.t.platform.settle();
  EXPECT_TRUE(ops_with(a.t, "carry_press").empty());
}

// A link into another space gives its view the keyboard only when the user followed it: the
// navigation has the user's gesture and takes the press in the view. A page's own goes there
// without focusing anything outside the window the user types in, and raises no window.
TEST(NavigationPolicy, ALinkIntoAnotherSpaceTakesTheKeyboardOnlyForThePress) {
  struct Case {
    const char* what;
    bool gesture;
    bool press;
    bool main_focused;
    bool view_focus;  // the new view given the keyboard
    bool press_left;  // a window of the page is still admitted afterwards
  };
  const Case cases[] = {
      {"the user's link", true, true, true, true, false},
      {"the user's link, the window since left", true, true, false, true, false},
      {"a gesture without a press", true, false, false, false, false},
      {"a gesture without a press, the window has the keyboard", true, false, true, true, false},
      {"the page alone, a press waiting", false, true, false, false, true},
  };
  for (const Case& c : cases) {
    PolicyApp a;
    a.t.platform.set_window_focus("main", c.main_focused);
    if (c.press) a.t.platform.user_input("content");
    a.t.platform.clear_ops();
    // The view's own load (a redirect, say), so that a page's alone is routed too.
    Navigation link = nav(on_host("lun", "/projects"), c.gesture);
    link.main_frame = true;
    EXPECT_FALSE(a.navigate("content", link)) << c.what;
    a.t.platform.settle();
    EXPECT_EQ(a.t.state.active_view.get(), "sp-1") << c.what;
    EXPECT_TRUE(ops_with(a.t, "focus_window").empty()) << c.what;
    EXPECT_TRUE(ops_with(a.t, "unminimize_window").empty()) << c.what;
    EXPECT_EQ(ops_with(a.t, "focus_view sp-1").size(), c.view_focus ? 1u : 0u) << c.what;
    EXPECT_TRUE(ops_with(a.t, "focus_view content").empty()) << c.what;
    Navigation window = nav(on_host("vex", "/w"));
    window.new_window = true;
    EXPECT_EQ(
        a.t.platform.view("content")->builder.new_window_policy(window) == NewWindowAnswer::kAllow,
        c.press_left)
        << c.what;
  }
}

// The engine asks the navigation policy about new windows too: they are left to the new-window
// policy, never routed to a space nor taken for what the view shows.
TEST(NavigationPolicy, NewWindowRequestsStayOutOfSpaceRouting) {
  PolicyApp a;
  const std::string lun = on_host("lun", "/projects");
  Navigation to_lun = nav(lun);
  to_lun.new_window = true;
  EXPECT_TRUE(a.navigate("content", to_lun));
  Navigation identity = nav(kIdentity + "/ui/login");
  identity.new_window = true;
  EXPECT_TRUE(a.navigate("content", identity));
  a.t.platform.settle();
  EXPECT_FALSE(a.t.platform.view("sp-1"));
  EXPECT_EQ(a.t.state.view_page_spaces.get().at("content"), "vex");
  EXPECT_EQ(a.t.state.active_view.get(), "");

  auto view = a.t.platform.view("content");
  ASSERT_TRUE(view && view->builder.new_window_policy);
  a.t.platform.user_input("content");
  EXPECT_EQ(view->builder.new_window_policy(to_lun), NewWindowAnswer::kAllow);
  EXPECT_TRUE(ops_with(a.t, "open_external").empty());
}

TEST(NavigationPolicy, SignOutClosesOtherViewsOnlyOnOurIdentityHosts) {
  PolicyApp a;
  auto sp1 = create_space_view(a.t.app, "lun", on_host("lun", "/"));
  ASSERT_TRUE(sp1);

  // Another domain's "accounts." host is a sign-in step, not our sign-out.
  EXPECT_TRUE(a.navigate("content", nav("https://accounts.example.net/oidc/v1/end_session")));
  a.t.platform.settle();
  EXPECT_EQ(a.t.state.view_page_spaces.get().at("content"), "");
  EXPECT_TRUE(a.t.platform.view(*sp1));

  // A page space emptied by a sign-in step routes nothing.
  EXPECT_TRUE(a.navigate("content", nav(on_host("tors", "/"))));
  a.t.platform.settle();
  EXPECT_FALSE(a.t.platform.view("sp-2"));

  a.t.state.active_view.set(*sp1);
  EXPECT_TRUE(a.t.platform.add_child_view(
      "main", build_space_webview(a.t.app, "sp-9", on_host("tors", "/")), {0, 0}, {10, 10}));
  a.t.state.view_spaces.with([](auto& m) { m["sp-9"] = "tors"; });
  EXPECT_TRUE(a.navigate("content", nav(kIdentity + "/oidc/v1/end_session?x=1", false)));
  a.t.platform.settle();
  // The navigating view stays; the active one is only forgotten; the others close.
  EXPECT_TRUE(a.t.platform.view("content"));
  EXPECT_TRUE(a.t.platform.view(*sp1));
  EXPECT_FALSE(a.t.platform.view("sp-9"));
  auto spaces = a.t.state.view_spaces.get();
  EXPECT_EQ(spaces.count(*sp1), 0u);
  EXPECT_EQ(spaces.count("sp-9"), 0u);
  EXPECT_EQ(spaces.count("content"), 1u);
}

TEST(NavigationPolicy, SchemesAndTheOpenerGate) {
  const std::string deep = std::string(settings::kDeepLinkScheme) + "://idp?code=1";
  struct Case {
    std::string address;
    bool gesture;
    bool allowed;
    bool opened;
  };
  const Case cases[] = {
      {"about:blank", false, true, false},
      {"data:text/plain,hi", false, true, false},
      {"blob:https://" + std::string(settings::kHomeHost) + "/0f7c", false, true, false},
      {"http://example.net/", false, true, false},
      {"ovapp://localhost/index.html", false, true, false},
      {"mailto:a@example.net", true, false, true},
      {"tel:+33100000000", true, false, true},
      // Without the user, a page opens no other program.
      {"mailto:a@example.net", false, false, false},
      {"file:///etc/passwd", true, false, false},
      {deep, true, false, false},
      {deep, false, false, false},
      {"ftp://example.net/x", true, false, false},
  };
  for (const Case& c : cases) {
    PolicyApp a;
    a.t.platform.user_input("content");
    // The page asks again with the same press, as its loop would: one address per press.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(a.navigate("content", nav(c.address, c.gesture)), c.allowed) << c.address;
    }
    auto opened = ops_with(a.t, "open_external");
    EXPECT_EQ(opened.size(), c.opened ? 1u : 0u) << c.address;
  }
  // No press in the view, or the page of a window it opened: nothing leaves, gesture or not.
  for (const bool opened_window : {false, true}) {
    PolicyApp a;
    if (opened_window) a.t.platform.user_input("content");
    Navigation n = nav("mailto:a@example.net", true);
    n.from_opened_window = opened_window;
    EXPECT_FALSE(a.navigate("content", n));
    EXPECT_TRUE(ops_with(a.t, "open_external").empty()) << opened_window;
  }
}

// Every new window of a page, in the application or in the system browser, takes the user's
// press in the page's view: one per press, none without one, none for the page of a window it
// opened. What may not open at all takes no press.
TEST(NewWindowPolicy, OneWindowPerPressInTheView) {
  enum class Press { kNone, kInView, kInOtherView, kInViewThenElsewhere, kFromOpenedWindow };
  struct Case {
    std::string address;
    Press press;
    NewWindowAnswer answer;
    bool opened;
    bool press_left;  // a later portal window of the view is still admitted
  };
  const std::string portal = on_host("lun", "/report");
  const std::string outside = "https://example.net/doc";
  const std::string deep = std::string(settings::kDeepLinkScheme) + "://idp?code=1";
  const Case cases[] = {
      {portal, Press::kInView, NewWindowAnswer::kAllow, false, false},
      {"https://" + std::string(settings::kPortalDomain) + "/", Press::kInView,
       NewWindowAnswer::kAllow, false, false},
      {"about:blank", Press::kInView, NewWindowAnswer::kAllow, false, false},
      {"data:text/html,x", Press::kInView, NewWindowAnswer::kAllow, false, false},
      {outside, Press::kInView, NewWindowAnswer::kDeny, true, false},
      {"file:///tmp/x", Press::kInView, NewWindowAnswer::kDeny, false, true},
      {deep, Press::kInView, NewWindowAnswer::kDeny, false, true},
      {portal, Press::kNone, NewWindowAnswer::kDeny, false, false},
      {"about:blank", Press::kNone, NewWindowAnswer::kDeny, false, false},
      {outside, Press::kNone, NewWindowAnswer::kDeny, false, false},
      {portal, Press::kInOtherView, NewWindowAnswer::kDeny, false, false},
      {outside, Press::kInOtherView, NewWindowAnswer::kDeny, false, false},
      {portal, Press::kInViewThenElsewhere, NewWindowAnswer::kDeny, false, false},
      {outside, Press::kInViewThenElsewhere, NewWindowAnswer::kDeny, false, false},
      {portal, Press::kFromOpenedWindow, NewWindowAnswer::kDeny, false, true},
      {outside, Press::kFromOpenedWindow, NewWindowAnswer::kDeny, false, true},
  };
  for (const Case& c : cases) {
    PolicyApp a;
    EXPECT_TRUE(a.t.platform.add_child_view(
        "main", build_content_webview(a.t.app, "detail", on_host("vex", "/"), "__ovPane"), {0, 0},
        {10, 10}));
    if (c.press == Press::kInOtherView) a.t.platform.user_input("detail");
    if (c.press != Press::kNone && c.press != Press::kInOtherView) {
      a.t.platform.user_input("content");
    }
    // The user has moved on: a key in another window of the application, a native dialog's.
    if (c.press == Press::kInViewThenElsewhere) a.t.platform.user_input("a dialog");
    auto policy = a.t.platform.view("content")->builder.new_window_policy;
    Navigation n = nav(c.address);
    n.new_window = true;
    n.from_opened_window = c.press == Press::kFromOpenedWindow;
    EXPECT_EQ(policy(n), c.answer) << c.address;
    // The same press asks again, as a page's loop of window.open would.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(policy(n), NewWindowAnswer::kDeny) << c.address;
    EXPECT_EQ(ops_with(a.t, "open_external").size(), c.opened ? 1u : 0u) << c.address;
    Navigation later = nav(portal);
    later.new_window = true;
    EXPECT_EQ(policy(later) == NewWindowAnswer::kAllow, c.press_left) << c.address;
  }
}

// A page's own print dialog is a window: one per press of its user in the view.
TEST(PrintRequest, OneDialogPerPressInTheView) {
  PolicyApp a;
  auto print = a.t.platform.view("content")->builder.print_request;
  ASSERT_TRUE(print);
  EXPECT_FALSE(print()) << "no press";
  a.t.platform.user_input("content");
  EXPECT_TRUE(print());
  EXPECT_FALSE(print()) << "the same press again";
  a.t.platform.user_input("content");
  a.t.platform.advance(kUserInputWindowMs + 1);
  EXPECT_FALSE(print()) << "a press long ago";
  // The answer given in the print dialog is the page's for anything but another dialog.
  a.t.platform.user_input("content", /*in_print_dialog=*/true);
  EXPECT_FALSE(print()) << "a press in the print dialog";
  Navigation window = nav(home_url("/w"));
  window.new_window = true;
  EXPECT_EQ(a.t.platform.view("content")->builder.new_window_policy(window),
            NewWindowAnswer::kAllow)
      << "a window for that press";
  EXPECT_FALSE(a.t.platform.view("main")->builder.print_request)
      << "the frame's page prints nothing";
}

TEST(DownloadHandler, RevealsTheWrittenFile) {
  TestApp t;
  TempDir dir;
  const std::string file = (dir.path / "report.csv").string();
  std::ofstream(file) << "a,b\n";
  const std::string canonical = std::filesystem::canonical(file).string();
  auto reveals = [&] { return ops_with(t, "reveal_file"); };

  DownloadEvent requested{DownloadEvent::Kind::kRequested, "https://x/r.csv",
                          (dir.path / "." / "report.csv").string(), false};
  EXPECT_TRUE(content_download_handler(t.app, requested));
  EXPECT_EQ(requested.path, (dir.path / "." / "report.csv").string());  // kept as proposed

  DownloadEvent failed{DownloadEvent::Kind::kFinished, "https://x/r.csv", "", false};
  EXPECT_TRUE(content_download_handler(t.app, failed));
  EXPECT_TRUE(reveals().empty());

  // No path of its own: the requested destination, once.
  DownloadEvent done{DownloadEvent::Kind::kFinished, "https://x/r.csv", "", true};
  EXPECT_TRUE(content_download_handler(t.app, done));
  EXPECT_TRUE(content_download_handler(t.app, done));
  EXPECT_EQ(reveals(), std::vector<std::string>{"reveal_file " + canonical});

  t.platform.clear_ops();
  t.platform.advance(kRevealIntervalMs);
  DownloadEvent with_path{DownloadEvent::Kind::kFinished, "https://x/r.csv", file, true};
  EXPECT_TRUE(content_download_handler(t.app, with_path));
  DownloadEvent gone{DownloadEvent::Kind::kFinished, "https://x/r.csv",
                     (dir.path / "missing.csv").string(), true};
  EXPECT_TRUE(content_download_handler(t.app, gone));
  EXPECT_EQ(reveals(), std::vector<std::string>{"reveal_file " + canonical});
}

TEST(DownloadHandler, RevealsAtMostOneFilePerIntervalTheLatestOne) {
  TestApp t;
  TempDir dir;
  std::vector<std::string> files;
  for (int i = 0; i < 6; ++i) {
    files.push_back((dir.path / ("f" + std::to_string(i) + ".csv")).string());
    std::ofstream(files.back()) << i;
  }
  auto finish = [&](int i) {
    DownloadEvent done{DownloadEvent::Kind::kFinished, "https://x/f.csv", files[i], true};
    EXPECT_TRUE(content_download_handler(t.app, done));
  };
  auto reveals = [&] { return ops_with(t, "reveal_file"); };
  auto shown = [&](std::initializer_list<int> which) {
    std::vector<std::string> out;
    for (int i : which) out.push_back("reveal_file " + files[i]);
    return out;
  };

  finish(0);
  EXPECT_EQ(reveals(), shown({0}));
  t.platform.advance(1000);
  finish(1);
  finish(2);
  finish(3);
  t.platform.settle();
  EXPECT_EQ(reveals(), shown({0}));
  t.platform.advance(kRevealIntervalMs - 1000 - 1);
  t.platform.settle();
  EXPECT_EQ(reveals(), shown({0}));
  t.platform.advance(1);
  t.platform.settle();
  EXPECT_EQ(reveals(), shown({0, 3}));

  // The next turn comes an interval after that one; a file after a quiet interval shows at once.
  finish(4);
  t.platform.settle();
  t.platform.advance(kRevealIntervalMs);
  t.platform.settle();
  EXPECT_EQ(reveals(), shown({0, 3, 4}));
  t.platform.advance(kRevealIntervalMs);
  finish(5);
  EXPECT_EQ(reveals(), shown({0, 3, 4, 5}));
}

TEST(DownloadNames, ShortenedToTheFileSystemLimitKeepingTheExtension) {
  const std::string e_acute = "\xC3\xA9";
  std::string accented;
  for (int i = 0; i < 130; ++i) accented += e_acute;
  struct Case {
    std::string suggested;
    unsigned copy;
    std::string name;
  };
  const Case cases[] = {
      {"report.csv", 0, "report.csv"},
      {"report.csv", 2, "report (2).csv"},
      {"../../etc/passwd", 0, "passwd"},
      {"dir/", 0, "dir"},
      {"", 0, "download"},
      {"..", 1, "download (1)"},
      {".hidden", 0, ".hidden"},
      {std::string(300, 'a') + ".csv", 0, std::string(251, 'a') + ".csv"},
      {std::string(300, 'a') + ".csv", 12, std::string(246, 'a') + " (12).csv"},
      {std::string(300, 'a'), 0, std::string(255, 'a')},
      // Half an accented letter would leave an invalid name: 125 of them in 251 bytes.
      {accented + ".pdf", 0, accented.substr(0, 250) + ".pdf"},
      // A "extension" too long to be one is cut like the rest of the name.
      {"a." + std::string(300, 'b'), 0, "a." + std::string(253, 'b')},
  };
  for (const Case& c : cases) {
    const std::string name = download_file_name(c.suggested, c.copy);
    EXPECT_EQ(name, c.name) << c.suggested.substr(0, 40);
    EXPECT_LE(name.size(), kMaxFileNameBytes);
  }
}

TEST(DownloadNames, ReservedWhereNeitherTheNameNorTheEnginesPartNameBesideItIsTaken) {
  const std::string part = ".wkdownload";
  struct Case {
    std::vector<std::string> files;  // the user's, each holding its own name
    std::string suggested;
    std::string name;
  };
  const Case cases[] = {
      {{}, "report.csv", "report.csv"},
      {{"report.csv"}, "report.csv", "report (1).csv"},
      // The engine would move the first aside over the second.
      {{"report.csv.wkdownload", "report.csv.wkdownload~"}, "report.csv", "report (1).csv"},
      {{"report.csv", "report (1).csv.wkdownload"}, "report.csv", "report (2).csv"},
      // Nothing is moved onto a backup while the part name is free.
      {{"report.csv.wkdownload~"}, "report.csv", "report.csv"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const std::string& f : c.files) std::ofstream(dir.path / f) << f;
    const std::string path = reserve_download_path(dir.path.string(), c.suggested, part);
    EXPECT_EQ(path, (dir.path / c.name).string()) << c.name;
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    for (const std::string& f : c.files) {
      std::ifstream in(dir.path / f);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), f);
    }
  }

  // A name once reserved is taken, for the next download and as the part name of the file that
  // is yet to be written there; a folder that cannot be written to gives none.
  TempDir dir;
  const std::string folder = dir.path.string();
  EXPECT_EQ(reserve_download_path(folder, "x.bin", part), folder + "/x.bin");
  EXPECT_EQ(reserve_download_path(folder, "x.bin", part), folder + "/x (1).bin");
  EXPECT_EQ(reserve_download_path(folder, "x.bin.wkdownload", part),
            folder + "/x.bin (1).wkdownload");
  EXPECT_EQ(reserve_download_path(folder + "/x.bin", "y.bin", part), "");
}

}  // namespace
}  // namespace orvane

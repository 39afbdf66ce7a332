#include "frame/press_binding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "unit/portal_urls.h"

namespace orvane {
namespace {

using test::home_url;
using test::portal_domain;

const std::string kOutside = "https://example.net";

// The press watch's message for a press in the document `doc`, framed by `ancestors`.
std::string report(const std::string& href, const std::string& into = "top",
                   const std::string& doc = home_url("/"),
                   const std::vector<std::string>& ancestors = {}) {
  return to_compact(Json{{"href", href}, {"into", into}, {"doc", doc}, {"ancestors", ancestors}});
}

// One thing the view sees, in order.
struct Step {
  enum Kind {
    kReport,         // the press watch's message, with the view's newest press
    kScriptReport,   // the same, with no press of the user's newest
    kOldReport,      // the same, for a press made `ms` before (a key held since)
    kOtherPress,     // the user presses something else in the application
    kViewPress,      // the user presses again, for the view itself (its dialog, our menu on it)
    kWait,           // `ms` pass
    kNavigate,       // the engine asks about a navigation of `to`
    kOwnRedirect,    // a server redirect of the view's own load from `from` to `to`
    kFrameRedirect,  // a frame's redirect to `to`
    kWindow,         // the page asks for a window at `to`
    kOpenWindow,     // the engine makes that window: later steps are the window's
    kRefuse,         // the policy refuses the navigation asked about last
    kRoute,          // the program routes it to another view at `to`: later steps are that one's
    kStart,          // a load starts
    kCommit,
    kEnd,
  } kind;
  std::string to{};
  std::string from{};
  std::uint64_t ms = 0;
};

// A navigation's press, and the steps its load went through.
struct Bound {
  bool pressed;
  std::vector<std::string> steps;
  bool operator==(const Bound&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Bound& b) {
  out << (b.pressed ? "pressed" : "-");
  for (const std::string& s : b.steps) out << " " << s;
  return out;
}

// What each navigation of the steps carries.
std::vector<Bound> run(const std::vector<Step>& steps) {
  PressBinding view;
  PressBinding other;
  PressBinding* b = &view;
  std::uint64_t now = 10'000;
  Presses presses{1, 1};
  std::vector<Bound> out;
  Navigation last;
  auto ask = [&](Navigation nav, const std::optional<std::string>& source) {
    bind_navigation(*b, nav, source, presses, now);
    last = nav;
    Bound bound{nav.pressed.has_value() && nav.pressed->serial == 1, {}};
    for (const Url& u : nav.load_steps) bound.steps.push_back(u.href());
    out.push_back(bound);
  };
  for (const Step& s : steps) {
    Navigation nav;
    if (s.kind != Step::kReport && s.kind != Step::kScriptReport && s.kind != Step::kOldReport &&
        !s.to.empty()) {
      nav.url = test::url(s.to);
    }
    switch (s.kind) {
      case Step::kReport:
        press_reported(*b, s.to, UserInput{1, now, false}, now);
        break;
      case Step::kScriptReport:
        press_reported(*b, s.to, std::nullopt, now);
        break;
      case Step::kOldReport:
        press_reported(*b, s.to, UserInput{1, now - s.ms, false}, now);
        break;
      case Step::kOtherPress:
        ++presses.newest;
        break;
      case Step::kViewPress:
        presses.views = ++presses.newest;
        break;
      case Step::kWait:
        now += s.ms;
        break;
      case Step::kNavigate:
        ask(nav, std::nullopt);
        break;
      case Step::kOwnRedirect:
        nav.redirect = true;
        nav.main_frame = true;
        ask(nav, s.from);
        break;
      case Step::kFrameRedirect:
        nav.redirect = true;
        ask(nav, std::nullopt);
        break;
      case Step::kWindow:
        nav.new_window = true;
        ask(nav, std::nullopt);
        break;
      case Step::kOpenWindow:
        other = binding_for_window(view, nav.url, now);
        b = &other;
        presses.views = 0;
        break;
      case Step::kRefuse:
        navigation_refused(*b, last);
        break;
      case Step::kRoute:
        carry_press(other, nav.url, *last.pressed);
        b = &other;
        presses.views = 0;
        break;
      case Step::kStart:
        load_changed(*b, LoadChange::kStarted, now);
        break;
      case Step::kCommit:
        load_changed(*b, LoadChange::kCommitted, now);
        break;
      case Step::kEnd:
        load_changed(*b, LoadChange::kEnded, now);
        break;
    }
  }
  return out;
}

// A press is bound to the first navigation to its address and target that comes after it, in the
// portal's own document, and through it to the view's own load of that address, with its
// redirects; to nothing else, and wherever the application routes it.
TEST(PressBinding, APressCarriesTheOneLoadItStarted) {
  const std::string a = home_url("/signin?idp=google");
  const std::string b = "https://" + std::string(settings::kIdentityHost) + "/oauth/v2/authorize";
  const std::string idp = "https://accounts.idp.example/auth?y=2";
  const std::string ad = home_url("/ad?n=2");
  const std::string portal = home_url("");
  const std::string plain = "http://app." + portal_domain();
  const Bound yes{true, {}};
  const Bound no{false, {}};
  const Bound carried{true, {a}};
  auto wait = [](std::uint64_t ms) { return Step{Step::kWait, "", "", ms}; };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<Bound> expected;
  };
  const Case cases[] = {
      {"a link of the top document", {{Step::kReport, report(a)}, {Step::kNavigate, a}}, {yes}},
      {"the same address with another fragment",
       {{Step::kReport, report(a + "#x")}, {Step::kNavigate, a + "#y"}},
       {yes}},
      {"events of the page's script, no press of the user",
       {{Step::kScriptReport, report(a)}, {Step::kNavigate, a}},
       {no}},
      {"a portal frame of the portal page, its link to the top",
       {{Step::kReport, report(a, "top", home_url("/embed"), {portal})}, {Step::kNavigate, a}},
       {yes}},
      {"a portal page in an outside frame of the portal page",
       {{Step::kReport, report(a, "top", home_url("/"), {kOutside, portal})}, {Step::kNavigate, a}},
       {no}},
      {"an outside document",
       {{Step::kReport, report(a, "top", kOutside + "/")}, {Step::kNavigate, a}},
       {no}},
      {"a portal document over plain http",
       {{Step::kReport, report(a, "top", plain + "/")}, {Step::kNavigate, a}},
       {no}},
      {"a portal frame in a portal page over plain http",
       {{Step::kReport, report(a, "top", home_url("/embed"), {plain})}, {Step::kNavigate, a}},
       {no}},
      {"a link that loads in its frame",
       {{Step::kReport, report(a, "frame")}, {Step::kNavigate, a}},
       {no}},
      {"a press whose action the page cancelled",
       {{Step::kReport, report(a)}, {Step::kReport, "{}"}, {Step::kNavigate, a}},
       {no}},
      {"a busy page's late decision, and its load",
       {{Step::kReport, report(a)},
        wait(6000),
        {Step::kNavigate, a},
        {Step::kStart},
        {Step::kOwnRedirect, b, a}},
       {yes, carried}},
      {"beyond the bound", {{Step::kReport, report(a)}, wait(10'001), {Step::kNavigate, a}}, {no}},
      // Ages count from the press, as its record of being spent does: a report of a key held
      // long since buys nothing that the press itself could not.
      {"the report of a press held since, in the bound",
       {{Step::kOldReport, report(a), "", 9000}, {Step::kNavigate, a}},
       {yes}},
      {"the report of a press held since, beyond the bound",
       {{Step::kOldReport, report(a), "", 9000}, wait(1001), {Step::kNavigate, a}},
       {no}},
      {"the load of a press held since, beyond its bound",
       {{Step::kOldReport, report(a), "", 9000},
        {Step::kNavigate, a},
        {Step::kStart},
        wait(kPressedLoadMaxMs + 1001),
        {Step::kOwnRedirect, b, a}},
       {yes, no}},
      {"other frames' decisions before and after the pressed one",
       {{Step::kReport, report(a)},
        {Step::kNavigate, ad},
        {Step::kFrameRedirect, idp},
        {Step::kNavigate, a},
        {Step::kNavigate, ad},
        {Step::kStart},
        {Step::kOwnRedirect, b, a}},
       {no, no, yes, no, carried}},
      {"the user pressed something else since",
       {{Step::kReport, report(a)}, {Step::kOtherPress}, {Step::kNavigate, a}},
       {no}},
      {"a newer press given for the view itself (its dialog, our menu on its page)",
       {{Step::kReport, report(a)}, {Step::kViewPress}, {Step::kNavigate, a}},
       {yes}},
      {"the pressed load through its redirects, from a slow server",
       {{Step::kReport, report(a)},
        {Step::kNavigate, a},
        {Step::kStart},
        wait(60'000),
        {Step::kFrameRedirect, idp},
        {Step::kOwnRedirect, b, a},
        {Step::kOwnRedirect, idp, b}},
       {yes, no, carried, {true, {a, b}}}},
      {"the page before finishing its own load between the decision and the pressed load",
       {{Step::kReport, report(a)},
        {Step::kNavigate, a},
        {Step::kEnd},
        {Step::kStart},
        {Step::kOwnRedirect, b, a}},
       {yes, carried}},
      {"a later navigation to the same address, before the load started",
       {{Step::kReport, report(a)},
        {Step::kNavigate, a},
        wait(1500),
        {Step::kNavigate, a},
        {Step::kStart},
        {Step::kOwnRedirect, b, a}},
       {yes, no, no}},
      {"a later navigation to the same address, after the load",
       {{Step::kReport, report(a)},
        {Step::kNavigate, a},
        {Step::kStart},
        {Step::kEnd},
        {Step::kNavigate, a},
        {Step::kStart},
        {Step::kOwnRedirect, b, a}},
       {yes, no, no}},
      {"a load that starts beyond the bound",
       {{Step::kReport, report(a)},
        {Step::kNavigate, a},
        wait(10'001),
        {Step::kStart},
        {Step::kOwnRedirect, b, a}},
       {yes, no}},
      {"another load started meanwhile",
       {{Step::kReport, report(a)},
        {Step::kNavigate, a},
        {Step::kStart},
        {Step::kStart},
        {Step::kOwnRedirect, b, a}},
       {yes, no}},
      {"a load that began elsewhere",
       {{Step::kReport, report(a)},
        {Step::kNavigate, a},
        {Step::kStart},
        {Step::kOwnRedirect, b, idp}},
       {yes, no}},
      {"the load's page committed",
       {{Step::kReport, report(a)},
        {Step::kNavigate, a},
        {Step::kStart},
        {Step::kCommit},
        {Step::kOwnRedirect, b, a}},
       {yes, no}},
      {"the document pressed in went before the navigation came",
       {{Step::kReport, report(a)}, {Step::kCommit}, {Step::kNavigate, a}},
       {no}},
      {"a navigation the policy refused starts no pressed load",
       {{Step::kReport, report(a)},
        {Step::kNavigate, a},
        {Step::kRefuse},
        {Step::kStart},
        {Step::kOwnRedirect, b, a}},
       {yes, no}},
      {"a link into another view, routed there with its press",
       {{Step::kReport, report(a)},
        {Step::kNavigate, a},
        {Step::kRefuse},
        {Step::kRoute, a},
        {Step::kNavigate, ad},
        {Step::kNavigate, a},
        {Step::kStart},
        {Step::kOwnRedirect, b, a}},
       {yes, no, yes, carried}},
      // Accepted: the engine never asks about a navigation it blocks (a sandboxed portal frame's
      // link to the top), so the press waits on past the page's other navigations, and the
      // page's own later one to the same address takes it.
      {"a blocked navigation, then the same address within the bound",
       {{Step::kReport, report(a, "top", home_url("/embed"), {portal})},
        wait(3000),
        {Step::kNavigate, ad},
        {Step::kNavigate, a}},
       {no, yes}},
      {"a link to a window of its own, and the window's own load",
       {{Step::kReport, report(a, "new")},
        {Step::kWindow, a},
        {Step::kOpenWindow, a},
        {Step::kNavigate, a},
        {Step::kStart},
        {Step::kOwnRedirect, b, a}},
       {yes, yes, carried}},
      {"a named target that the engine opens as a window",
       {{Step::kReport, report(a, "named")},
        {Step::kNavigate, ad},
        {Step::kWindow, a},
        {Step::kOpenWindow, a},
        {Step::kNavigate, a},
        {Step::kStart},
        {Step::kOwnRedirect, b, a}},
       {no, yes, yes, carried}},
      {"a named target that is a frame",
       {{Step::kReport, report(a, "named")}, {Step::kNavigate, a}},
       {no}},
      {"a window made beyond the bound",
       {{Step::kReport, report(a, "new")},
        {Step::kWindow, a},
        wait(10'001),
        {Step::kOpenWindow, a},
        {Step::kNavigate, a}},
       {yes, no}},
      {"a window that the press did not ask for",
       {{Step::kReport, report(a)},
        {Step::kWindow, a},
        {Step::kOpenWindow, a},
        {Step::kNavigate, a}},
       {no, no}},
      {"a window's link loading in the view",
       {{Step::kReport, report(a, "new")}, {Step::kNavigate, a}},
       {no}},
  };
  for (const Case& t : cases) {
    EXPECT_EQ(run(t.steps), t.expected) << t.what;
  }
}

TEST(PressBinding, ReportsThatAreNoneAreRefused) {
  const std::string a = home_url("/signin");
  const std::string bad[] = {
      "",
      "not json",
      "[]",
      to_compact(Json{{"href", a}, {"into", "top"}, {"doc", home_url("/")}}),
      to_compact(Json{{"href", a}, {"into", "up"}, {"doc", home_url("/")}, {"ancestors", {}}}),
      to_compact(Json{{"href", 1}, {"into", "top"}, {"doc", home_url("/")}, {"ancestors", {}}}),
      to_compact(
          Json{{"href", a}, {"into", "top"}, {"doc", home_url("/")}, {"ancestors", nullptr}}),
      to_compact(Json{{"href", a}, {"into", "top"}, {"doc", home_url("/")}, {"ancestors", {1}}}),
      report("not a url"),
      report(a, "top", "https://x" + portal_domain() + "/"),
      report(a, "top", home_url("/"), {"null"}),
      report(a + "?" + std::string(70 * 1024, 'x')),
  };
  for (const std::string& message : bad) {
    EXPECT_FALSE(read_press_report(message)) << message.substr(0, 120);
  }
  auto good = read_press_report(report(a + "#f", "new"));
  ASSERT_TRUE(good);
  EXPECT_EQ(good->address, a);
  EXPECT_EQ(good->into, PressInto::kNewWindow);
}

}  // namespace
}  // namespace orvane

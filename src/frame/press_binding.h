// Which load a press of the user started. The press watch tells what the user pressed (a link or
// a form's button) in a document of the portal; the view's navigation decisions and load events
// tell what the engine does next. A press is bound to the first navigation to its own address and
// target that the engine asks about after it, however long the page's script runs first, and
// through that to the view's own load of that address, its redirects included: to nothing that
// happens later to the same address, and to nothing a frame loads. Other frames' navigations
// meanwhile neither take it nor end its wait. Every backend keeps one record per web view, a
// window that a page opened included, and feeds it here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace orvane {

// Where the navigation of a pressed link or form goes.
enum class PressInto {
  kTop,        // the view's own top document
  kNewWindow,  // a window of its own
  kNamed,      // a window or frame named by the page: a window when the engine opens one for it
  kElsewhere,  // a frame
};

struct PressReport {
  std::string address;  // where it leads, without its fragment
  PressInto into = PressInto::kElsewhere;
};

// From a press to the navigation it starts, the page's own script may run a while (a busy page's
// click or submit handler); a navigation this long after the press is not the press's.
inline constexpr std::uint64_t kPressToNavigationMs = 10'000;
// A load started by a press carries it through a slow server's answer, but not for ever: this
// long after the press's navigation could come at the latest.
inline constexpr std::uint64_t kPressedLoadMaxMs = 3 * 60 * 1000;
// A chain of redirects this long is no sign-in, nor anything else a press asked for.
inline constexpr std::size_t kMaxLoadSteps = 20;

// The press watch's message: the press of a link or form in a document of the portal over https
// whose every ancestor frame is a document of the portal over https too. Nothing for any other
// document (a portal page that a frame of another site holds, say) or a message that is no such
// report.
std::optional<PressReport> read_press_report(std::string_view message);

struct PressBinding {
  // A press reported, waiting for the navigation it starts. Its ages count from the press
  // itself (`press.at_ms`), as its record of being spent does.
  struct Armed {
    PressReport report;
    UserInput press;
  };
  std::optional<Armed> armed;
  // The navigation of the view's top document that the press started, until its load starts.
  std::optional<Armed> starting;
  // A window the press asked for, for the window the engine makes now.
  std::optional<Armed> opening;
  // The view's own load that the press started: the addresses it went through, the one it
  // started with first.
  struct Load {
    Armed by;
    std::vector<std::string> steps;
  };
  std::optional<Load> load;
};

// The press watch told of a press in the view. `press` is the view's press if that is the user's
// newest input in the application; nothing otherwise. Any message that is no report (the watch
// tells so when the page cancelled what the press does) ends the wait of the press before.
void press_reported(PressBinding& b, std::string_view message, std::optional<UserInput> press,
                    std::uint64_t now_ms);

// The user's presses as the backend counts them when the engine asks about a navigation.
struct Presses {
  std::uint64_t newest = 0;  // the number of the user's newest press in the application
  std::uint64_t views = 0;   // the number of the view's newest press, given for it; 0: none
};

// The engine asks about a navigation of the view: gives it the press it carries, if any
// (`nav.pressed`), and for a redirect of the view's own load (`nav.main_frame` true) the
// addresses that load went through (`nav.load_steps`). `source` is, for such a redirect, the
// address that answered with it. A press waits for its navigation until the user presses
// something not given for this view.
void bind_navigation(PressBinding& b, Navigation& nav, const std::optional<std::string>& source,
                     Presses presses, std::uint64_t now_ms);

// The view's policy refused the navigation `nav`: what its press started goes no further here.
void navigation_refused(PressBinding& b, const Navigation& nav);

// The program routed the navigation that the press `press` started in another view here (a link
// into another space, loaded in that space's view): the view's next navigation to `url` goes on
// with it, as the pressed navigation's own load would.
void carry_press(PressBinding& b, const Url& url, const UserInput& press);

// What the view's top document does.
enum class LoadChange {
  kStarted,    // a load starts
  kCommitted,  // the load under way reached its page
  kEnded,      // the load under way finished or failed
};
void load_changed(PressBinding& b, LoadChange change, std::uint64_t now_ms);

// The binding of a window the engine makes now for the view's page, at `url`: it carries the
// press that asked for it, if the view's last navigation decision gave that press this window.
PressBinding binding_for_window(PressBinding& opener, const Url& url, std::uint64_t now_ms);

}  // namespace orvane

#include "frame/press_binding.h"

#include <utility>

#include "base/json.h"
#include "core/spaces.h"
#include "frame/presses.h"

namespace orvane {
namespace {

// A press that bought an action is remembered as spent for longer than anything can still carry
// it: otherwise a load that outlived the record could spend it once more. Both count from the
// press.
static_assert(kSpentPressKeptMs > kPressToNavigationMs + kPressedLoadMaxMs);

// A GET form's address carries its data: generous, but bounded.
constexpr std::size_t kMaxReport = 64 * 1024;

bool of_the_portal(const Json& text) {
  if (!text.is_string()) return false;
  std::optional<Url> url = parse_url(text.get<std::string>());
  return url && url->scheme == "https" && is_portal_domain(*url);
}

std::optional<PressInto> into_of(const Json& text) {
  if (!text.is_string()) return std::nullopt;
  const std::string& into = text.get_ref<const std::string&>();
  if (into == "top") return PressInto::kTop;
  if (into == "new") return PressInto::kNewWindow;
  if (into == "named") return PressInto::kNamed;
  if (into == "frame") return PressInto::kElsewhere;
  return std::nullopt;
}

std::uint64_t age(const PressBinding::Armed& armed, std::uint64_t now_ms) {
  return now_ms >= armed.press.at_ms ? now_ms - armed.press.at_ms : 0;
}

bool fresh(const PressBinding::Armed& armed, std::uint64_t now_ms) {
  return age(armed, now_ms) <= kPressToNavigationMs;
}

// Whether a navigation asked about as `nav` goes where the press asked: the view's top document,
// or the window the engine opens for it.
bool goes_where_asked(const PressBinding::Armed& armed, const Navigation& nav) {
  if (armed.report.address != nav.url.without_fragment()) return false;
  const PressInto into = armed.report.into;
  if (nav.new_window) return into == PressInto::kNewWindow || into == PressInto::kNamed;
  return into == PressInto::kTop;
}

// Follows a server redirect of the view's own load: the press that started the load goes on with
// it, for as long as every step is one of that load.
void follow_own_load(PressBinding& b, Navigation& nav, const std::optional<std::string>& source,
                     std::uint64_t now_ms) {
  if (!b.load) return;
  PressBinding::Load& load = *b.load;
  const bool lost = !source || load.steps.size() >= kMaxLoadSteps ||
                    age(load.by, now_ms) > kPressToNavigationMs + kPressedLoadMaxMs ||
                    (load.steps.empty() && *source != load.by.report.address);
  if (lost) {
    b.load.reset();
    return;
  }
  if (load.steps.empty() || load.steps.back() != *source) load.steps.push_back(*source);
  for (const std::string& step : load.steps) {
    if (std::optional<Url> url = parse_url(step)) nav.load_steps.push_back(std::move(*url));
  }
  nav.pressed = load.by.press;
}

}  // namespace

std::optional<PressReport> read_press_report(std::string_view message) {
  if (message.size() > kMaxReport) return std::nullopt;
  std::optional<Json> json = parse_json(message);
  if (!json || !json->is_object()) return std::nullopt;
  const Json* href = find_key(*json, "href");
  const Json* into = find_key(*json, "into");
  const Json* document = find_key(*json, "doc");
  const Json* ancestors = find_key(*json, "ancestors");
  if (href == nullptr || into == nullptr || document == nullptr || ancestors == nullptr) {
    return std::nullopt;
  }
  // The document pressed in, and every frame around it up to the view's top document: a portal
  // page that a frame of another site holds is that site's to dress up and put under the pointer.
  if (!of_the_portal(*document) || !ancestors->is_array()) return std::nullopt;
  for (const Json& origin : *ancestors) {
    if (!of_the_portal(origin)) return std::nullopt;
  }
  std::optional<PressInto> where = into_of(*into);
  if (!where || !href->is_string()) return std::nullopt;
  std::optional<Url> address = parse_url(href->get<std::string>());
  if (!address) return std::nullopt;
  return PressReport{address->without_fragment(), *where};
}

void press_reported(PressBinding& b, std::string_view message, std::optional<UserInput> press,
                    std::uint64_t now_ms) {
  b.armed.reset();
  if (!press) return;
  if (std::optional<PressReport> report = read_press_report(message)) {
    PressBinding::Armed armed{std::move(*report), *press};
    if (fresh(armed, now_ms)) b.armed = std::move(armed);
  }
}

void bind_navigation(PressBinding& b, Navigation& nav, const std::optional<std::string>& source,
                     Presses presses, std::uint64_t now_ms) {
  if (nav.redirect) {
    if (nav.main_frame.value_or(false)) follow_own_load(b, nav, source, now_ms);
    return;
  }
  // A second navigation to the address of a pressed one whose load has not started yet: the
  // engine gives that load up for this one, which is not the press's.
  if (b.starting && !nav.new_window && b.starting->report.address == nav.url.without_fragment()) {
    b.starting.reset();
  }
  if (!b.armed) return;
  // The user's newer press given for anything else than this view ends the wait, and so does the
  // bound; a press given for the view itself since leaves it be.
  const bool newest = presses.newest == b.armed->press.serial || presses.views == presses.newest;
  if (!newest || !fresh(*b.armed, now_ms)) {
    b.armed.reset();
    return;
  }
  // Anything else asked about meanwhile (another frame's navigation, the page's own) is not the
  // press's, and the press goes on waiting for its own.
  if (!goes_where_asked(*b.armed, nav)) return;
  nav.pressed = b.armed->press;
  if (nav.new_window) {
    b.opening = std::exchange(b.armed, std::nullopt);
  } else {
    b.starting = std::exchange(b.armed, std::nullopt);
  }
}

void navigation_refused(PressBinding& b, const Navigation& nav) {
  if (!nav.pressed) return;
  auto spent = [&](std::optional<PressBinding::Armed>& armed) {
    if (armed && armed->press.serial == nav.pressed->serial) armed.reset();
  };
  spent(b.starting);
  spent(b.opening);
  if (b.load && b.load->by.press.serial == nav.pressed->serial) b.load.reset();
}

void carry_press(PressBinding& b, const Url& url, const UserInput& press) {
  b.armed = PressBinding::Armed{{url.without_fragment(), PressInto::kTop}, press};
  b.armed->press.carried = true;
}

void load_changed(PressBinding& b, LoadChange change, std::uint64_t now_ms) {
  b.load.reset();
  switch (change) {
    case LoadChange::kStarted:
      // The load that the pressed navigation starts: the next one of the top document. Another
      // load of the top document started in between would have been asked about first, and its
      // redirects come from another address than the press's.
      if (b.starting && fresh(*b.starting, now_ms)) b.load = PressBinding::Load{*b.starting, {}};
      b.starting.reset();
      break;
    case LoadChange::kCommitted:
      // Another document: what was pressed in the one before leads nowhere now.
      b = PressBinding{};
      break;
    case LoadChange::kEnded:
      break;
  }
}

PressBinding binding_for_window(PressBinding& opener, const Url& url, std::uint64_t now_ms) {
  PressBinding b;
  std::optional<PressBinding::Armed> opening = std::exchange(opener.opening, std::nullopt);
  if (opening && fresh(*opening, now_ms) && opening->report.address == url.without_fragment()) {
    // In its window, the press's navigation is that window's top document's.
    opening->report.into = PressInto::kTop;
    opening->press.carried = true;
    b.armed = std::move(opening);
  }
  return b;
}

}  // namespace orvane

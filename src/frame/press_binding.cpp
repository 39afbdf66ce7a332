#include "frame/press_binding.h"

#include <utility>

#include "base/json.h"
#include "core/spaces.h"
#include "frame/commands.h"

namespace orvane {
namespace {

// A press that bought an action is remembered as spent for longer than anything can still carry
// it: otherwise a load that outlived the record could spend it once more.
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
  if (into == "frame") return PressInto::kElsewhere;
  return std::nullopt;
}

bool fresh(const PressBinding::Armed& armed, std::uint64_t now_ms) {
  return now_ms >= armed.at_ms && now_ms - armed.at_ms <= kPressToNavigationMs;
}

// Follows a server redirect of the view's own load: the press that started the load goes on with
// it, for as long as every step is one of that load.
void follow_own_load(PressBinding& b, Navigation& nav, const std::optional<std::string>& source,
                     std::uint64_t now_ms) {
  if (!b.load) return;
  PressBinding::Load& load = *b.load;
  const bool lost = !source || load.steps.size() >= kMaxLoadSteps || now_ms < load.by.at_ms ||
                    now_ms - load.by.at_ms > kPressedLoadMaxMs ||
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
    b.armed = PressBinding::Armed{std::move(*report), *press, now_ms};
  }
}

void bind_navigation(PressBinding& b, Navigation& nav, const std::optional<std::string>& source,
                     std::uint64_t newest_serial, std::uint64_t now_ms) {
  // Whatever the engine asks about next ends a press's wait: the press's own navigation, if it
  // starts one, is asked about at once.
  std::optional<PressBinding::Armed> armed = std::exchange(b.armed, std::nullopt);
  b.opening.reset();
  b.starting.reset();
  if (nav.redirect) {
    if (nav.main_frame.value_or(false)) follow_own_load(b, nav, source, now_ms);
    return;
  }
  if (!armed || armed->press.serial != newest_serial || !fresh(*armed, now_ms) ||
      armed->report.address != nav.url.without_fragment()) {
    return;
  }
  const PressInto wanted = nav.new_window ? PressInto::kNewWindow : PressInto::kTop;
  if (armed->report.into != wanted) return;
  nav.pressed = armed->press;
  if (nav.new_window) {
    b.opening = std::move(armed);
  } else {
    b.starting = std::move(armed);
  }
}

void load_changed(PressBinding& b, LoadChange change, std::uint64_t now_ms) {
  b.load.reset();
  switch (change) {
    case LoadChange::kStarted:
      // The load that the pressed navigation starts, right after it: any other load, or one this
      // late, is not the press's.
      if (b.starting && fresh(*b.starting, now_ms)) b.load = PressBinding::Load{*b.starting, {}};
      b.starting.reset();
      break;
    case LoadChange::kCommitted:
      // Another document: what was pressed in the one before leads nowhere now.
      b = PressBinding{};
      break;
    case LoadChange::kEnded:
      b.starting.reset();
      break;
  }
}

PressBinding binding_for_window(PressBinding& opener, const Url& url, std::uint64_t now_ms) {
  PressBinding b;
  std::optional<PressBinding::Armed> opening = std::exchange(opener.opening, std::nullopt);
  if (opening && fresh(*opening, now_ms) && opening->report.address == url.without_fragment()) {
    // In its window, the press's navigation is that window's top document's.
    opening->report.into = PressInto::kTop;
    b.armed = std::move(opening);
  }
  return b;
}

}  // namespace orvane

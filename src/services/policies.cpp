#include "services/policies.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/config.h"
#include "core/labels.h"
#include "core/settings.h"
#include "core/space_views.h"
#include "core/spaces.h"
#include "core/state_map.h"
#include "frame/commands.h"
#include "frame/opener.h"
#include "frame/views.h"
#include "services/sign_in.h"

namespace orvane {
namespace {

struct AuthorizeEndpoint {
  std::string_view host;
  std::string_view path;
  std::string_view provider;
};

constexpr std::array<AuthorizeEndpoint, 2> kAuthorizeEndpoints = {{
    {settings::kGoogleAccountsHost, "/o/oauth2/v2/auth", "google"},
    {settings::kIdentityHost, "/oauth/v2/authorize", "orvane"},
}};

// Schemes a portal view loads itself; every other one is the system's.
constexpr std::array<std::string_view, 6> kViewSchemes = {"https", "http", "about",
                                                          "blob",  "data", kAppScheme};
// Schemes of a new window that stays in the application besides portal pages.
constexpr std::array<std::string_view, 3> kInPageSchemes = {"about", "blob", "data"};

bool one_of(std::string_view scheme, const auto& schemes) {
  for (std::string_view s : schemes) {
    if (scheme == s) return true;
  }
  return false;
}

const AuthorizeEndpoint* authorize_endpoint(const Url& url) {
  if (!url.host) return nullptr;
  const std::string path = url.path();
  for (const AuthorizeEndpoint& e : kAuthorizeEndpoints) {
    if (*url.host == e.host && path == e.path) return &e;
  }
  return nullptr;
}

// Whether the view may hand a sign-in off now; when it may, its turn is taken.
bool take_hand_off_turn(App& app, const std::string& label) {
  const std::uint64_t now = app.platform.steady_ms();
  return app.state.last_hand_offs.with([&](auto& last) {
    std::erase_if(last,
                  [&](const auto& entry) { return now - entry.second >= kHandOffIntervalMs; });
    return last.emplace(label, now).second;
  });
}

// Signing out at one of our identity providers ends the session of every space.
bool is_end_session(const Url& url) {
  if (!url.host) return false;
  if (*url.host != settings::kIdentityHost && *url.host != settings::kGoogleAccountsHost) {
    return false;
  }
  return url.path().ends_with("/end_session");
}

}  // namespace

bool is_sign_in_callback(const Url& url) {
  // Only an https return: the hand-off page and the callback carry the sign-in's code.
  return url.scheme == "https" && is_portal_domain(url) && url.path() == kSignInCallbackPath;
}

std::optional<SignInHandOff> sign_in_hand_off(const Url& url) {
  const AuthorizeEndpoint* endpoint = authorize_endpoint(url);
  if (endpoint == nullptr) return std::nullopt;
  // The first redirect_uri decides, whatever it holds.
  auto redirect_text = first_form_value(url, "redirect_uri");
  if (!redirect_text) return std::nullopt;
  auto redirect = parse_url(*redirect_text);
  if (!redirect || !is_sign_in_callback(*redirect)) return std::nullopt;
  SignInHandOff result{*redirect, *redirect, first_form_value(url, "state")};
  result.hand_off.set_path(std::string(kHandOffPathPrefix) + std::string(endpoint->provider));
  // The authorize query as the page wrote it: the hand-off page passes it on to the provider.
  result.hand_off.query = url.query;
  return result;
}

bool signs_in_by_user(const Navigation& nav) {
  if (!nav.pressed) return false;
  if (nav.redirect && !nav.main_frame.value_or(false)) return false;
  return std::ranges::all_of(nav.load_steps, [](const Url& step) {
    return step.scheme == "https" && is_portal_domain(step);
  });
}

std::optional<std::string> cross_space_target(const Navigation& nav,
                                              const std::optional<std::string>& served,
                                              const std::optional<std::string>& page_space) {
  // A form sent elsewhere must not be replayed as a GET in another view.
  if (nav.method != "GET") return std::nullopt;
  // A frame of another space loads inside its frame. When the engine does not tell frames
  // apart, only what the user asked for moves the application to another space.
  if (!nav.main_frame.value_or(nav.user_gesture)) return std::nullopt;
  std::string target(space_of_url(nav.url));
  if (!served || target.empty() || target == *served) return std::nullopt;
  if (!page_space || *page_space != *served) return std::nullopt;
  return target;
}

bool content_navigation_policy(App& app, const std::string& label, const Navigation& nav) {
  const Url& url = nav.url;
  auto handoff = signs_in_by_user(nav) ? sign_in_hand_off(url) : std::nullopt;
  if (handoff) {
    // The press buys one hand-off, and a view makes one at most per interval: no page may open
    // the browser over and over. A press that opened a window or was routed here goes on with
    // the hand-off, which is the same action then.
    const bool paid = take_press(app, *nav.pressed);
    if (paid && take_hand_off_turn(app, label)) {
      // Recorded before the browser opens, so that even an immediate return finds it.
      record_sign_in(app, handoff->return_to, std::move(handoff->state));
      open_external_url(app, handoff->hand_off.href(), nav.user_gesture);
    }
    return false;
  }

  // A new window is no page of this view: it neither leaves the view's space nor says what the
  // view shows. The new-window policy decides where it opens.
  if (is_content_label(label) && !nav.new_window && !nav.from_opened_window) {
    std::optional<std::string> served;
    std::optional<std::string> page_space;
    app.state.view_spaces.with([&](auto& spaces) {
      if (auto it = spaces.find(label); it != spaces.end()) served = it->second;
      app.state.view_page_spaces.with([&](auto& pages) {
        if (auto it = pages.find(label); it != pages.end()) page_space = it->second;
      });
    });
    if (url.host && url.host->starts_with("accounts.")) {
      // A sign-in step: until a page of a space has loaded, no link leaves this view.
      app.state.view_page_spaces.with([&](auto& pages) { pages[label] = ""; });
      if (is_end_session(url)) {
        spawn_or_die(app, [app, label] { close_other_views_later(app, label); });
      }
    } else if (auto target = cross_space_target(nav, served, page_space)) {
      // The link the user followed takes that press, and its view the keyboard; one a page
      // followed alone only changes the view the main window shows. A press that started this
      // navigation goes on with its load there, unless it bought something else already.
      std::optional<UserInput> pressed = nav.pressed;
      bool by_user = false;
      if (pressed) {
        by_user = take_press(app, *pressed, true);
        if (!by_user) pressed.reset();
      } else {
        by_user = nav.user_gesture && take_user_input(app, label);
      }
      const Acting acting = by_user ? Acting::kForUser : Acting::kForPage;
      spawn_or_die(app, [app, url, space = *target, acting, pressed] {
        go_to_space_later(app, url, space, acting, pressed);
      });
      return false;
    }
  }

  if (one_of(url.scheme, kViewSchemes)) return true;
  // The system's handler for another scheme reaches beyond the page: one address per press of its
  // user in the view's own page, as for its new windows; none for the page of a window it opened.
  // What the gate refuses anyway takes no press.
  if (!nav.from_opened_window && opener_allows(url, nav.user_gesture) &&
      take_user_input(app, label)) {
    open_external_url(app, url.href(), nav.user_gesture);
  }
  return false;
}

NewWindowAnswer content_new_window_policy(App& app, const std::string& label,
                                          const Navigation& nav) {
  // A window a page opened has no press of its own for the program to spend, so none there can
  // admit another: and a press in the view is for the view's own page to spend.
  if (nav.from_opened_window) return NewWindowAnswer::kDeny;
  const bool stays = is_portal_domain(nav.url) || one_of(nav.url.scheme, kInPageSchemes);
  // A window of its own or the system's handler: either way the page reaches beyond itself, which
  // takes its user's press, one window per press. Without one nothing opens, quietly; what
  // nothing may open takes no press.
  if (!stays && !opener_allows(nav.url, nav.user_gesture)) return NewWindowAnswer::kDeny;
  // A window that the press's own navigation opens goes on with it: its first load is the same
  // action.
  if (!take_user_input(app, label, nav.pressed.has_value())) return NewWindowAnswer::kDeny;
  if (stays) return NewWindowAnswer::kAllow;
  open_external_url(app, nav.url.href(), nav.user_gesture);
  return NewWindowAnswer::kDeny;
}

bool content_print_request(App& app, const std::string& label) {
  return take_user_input_for_print(app, label);
}

bool content_download_handler(App& app, DownloadEvent& event) {
  if (event.kind == DownloadEvent::Kind::kRequested) {
    app.state.download_path.set(event.path);
    return true;
  }
  if (!event.success) return true;
  std::optional<std::string> path;
  if (!event.path.empty()) {
    path = event.path;
  } else {
    path = app.state.download_path.take();
  }
  if (!path) return true;
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::canonical(*path, error);
  if (error) return true;
  reveal_download(app, resolved.string());
  return true;
}

void reveal_download(App& app, const std::string& path) {
  const std::uint64_t now = now_ms(app);
  enum class Turn { kNow, kQueued, kSchedule };
  std::uint64_t wait_ms = 0;
  const Turn turn = app.state.reveals.with([&](Reveals& r) {
    if (r.scheduled) {
      r.waiting = path;
      return Turn::kQueued;
    }
    // A time after now is from before the clock was set back: the interval is over.
    if (!r.last_ms || *r.last_ms > now || now - *r.last_ms >= kRevealIntervalMs) {
      r.last_ms = now;
      return Turn::kNow;
    }
    r.waiting = path;
    r.scheduled = true;
    wait_ms = *r.last_ms + kRevealIntervalMs - now;
    return Turn::kSchedule;
  });
  if (turn == Turn::kNow) app.platform.reveal_file(path);
  if (turn == Turn::kSchedule) {
    spawn_or_die(app, [app, wait_ms] { reveal_waiting_later(app, wait_ms); });
  }
}

void reveal_waiting_later(App app, std::uint64_t wait_ms) {
  app.platform.sleep_ms(wait_ms);
  const std::uint64_t now = now_ms(app);
  std::optional<std::string> path = app.state.reveals.with([&](Reveals& r) {
    r.scheduled = false;
    r.last_ms = now;
    return std::exchange(r.waiting, std::nullopt);
  });
  if (path) app.platform.reveal_file(*path);
}

void go_to_space_later(App app, const Url& url, const std::string& space, Acting acting,
                       std::optional<UserInput> pressed) {
  app.platform.post_main([app, url, space, acting, pressed]() mutable {
    go_to_space_task(app, url, space, acting, pressed);
  });
}

void close_other_views_later(App app, const std::string& label) {
  app.platform.post_main([app, label]() mutable { close_other_views_task(app, label); });
}

void go_to_space_task(App& app, const Url& url, const std::string& space, Acting acting,
                      const std::optional<UserInput>& pressed) {
  go_to_space(app, space, url, acting, pressed);
}

void close_other_views_task(App& app, const std::string& label) {
  std::vector<std::string> others;
  for (const std::string& view : app.platform.all_views()) {
    if (is_content_label(view) && view != label) others.push_back(view);
  }
  for (const std::string& view : others) forget_view(app, view);
}

}  // namespace orvane

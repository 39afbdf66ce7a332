// What the portal views keep, hand to the system or send to another space: their navigation,
// new-window and download policies, and the sign-in hand-off to the system browser.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/url.h"
#include "core/app.h"

namespace orvane {

// Path of the identity service's page that completes a sign-in with an outside provider.
inline constexpr std::string_view kSignInCallbackPath = "/ui/login/login/externalidp/callback";
// The hand-off page on the callback's host: this prefix, then the provider's name.
inline constexpr std::string_view kHandOffPathPrefix = "/ov-app-idp/";

// A sign-in sent to the system browser: the address it opens there, the address the sign-in
// returns to in the application, and the authorize request's `state`, which its return carries.
struct SignInHandOff {
  Url hand_off;
  Url return_to;
  std::optional<std::string> state;
};

// The identity service's sign-in callback over https on the portal domain: the only address a
// sign-in may return to.
bool is_sign_in_callback(const Url& url);

// The hand-off for an authorize request of one of the identity providers, when its first
// `redirect_uri` is the sign-in callback over https on the portal domain; nothing for any other
// address.
std::optional<SignInHandOff> sign_in_hand_off(const Url& url);

// Whether the navigation is the user signing in, the only one a hand-off is made for: the user's
// own press of a link or form in a document of the portal over https, framed by nothing else,
// started it right away, or started the view's own load that it redirects, and every address
// that load went through before is of the portal over https. A frame of another site can move
// the top frame, plant an authorize request or send a link of the portal on to one, at any time,
// and would sign the user in with a return of its own choosing; the user's press in the portal's
// own document is the one thing it cannot make.
bool signs_in_by_user(const Navigation& nav);

// Each hand-off opens the system browser: a view makes at most one per interval.
inline constexpr std::uint64_t kHandOffIntervalMs = 3000;

// The space a content view's navigation is handed to: a GET of the view's own page that leads
// from a page of the space the view serves into another space. Nothing when it stays.
std::optional<std::string> cross_space_target(const Navigation& nav,
                                              const std::optional<std::string>& served,
                                              const std::optional<std::string>& page_space);

// Pages may start downloads without end (from hidden frames, say): each is written, but the file
// manager shows at most one file per interval, the latest written.
inline constexpr std::uint64_t kRevealIntervalMs = 3000;

// The three callbacks of every portal view; `label` is the view's own.
bool content_navigation_policy(App& app, const std::string& label, const Navigation& nav);
NewWindowAnswer content_new_window_policy(App& app, const std::string& label,
                                          const Navigation& nav);
bool content_download_handler(App& app, DownloadEvent& event);
// A page of the view asks to print: its print dialog is a window of its own, one per press of
// its user in the view.
bool content_print_request(App& app, const std::string& label);

// Shows a written file in the file manager now, or when the interval since the last one is
// over; a later file waiting for that turn replaces an earlier one.
void reveal_download(App& app, const std::string& path);
// Worker-thread body: sleeps, then shows the file waiting, if any.
void reveal_waiting_later(App app, std::uint64_t wait_ms);

// Worker-thread bodies that post the task of the same name to the main thread.
void go_to_space_later(App app, const Url& url, const std::string& space, Acting acting,
                       std::optional<UserInput> pressed);
void close_other_views_later(App app, const std::string& label);
void go_to_space_task(App& app, const Url& url, const std::string& space, Acting acting,
                      const std::optional<UserInput>& pressed);
// Forgets every content view but `label`: the others close, the active one stays open.
void close_other_views_task(App& app, const std::string& label);

}  // namespace orvane

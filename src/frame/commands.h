// The native end of the command bridge: the eight commands of the pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.h"
#include "frame/bridge.h"

namespace orvane {

struct GoArgs {
  std::string to;
};

struct PrefsArgs {
  std::optional<std::string> theme;
  std::optional<std::string> lang;
  std::optional<bool> dense;
};

struct StateReportArgs {
  Json s;  // the report: the keys of the page's state that changed since its last report
};

struct MenuArgs {
  std::optional<std::string> link;
  std::optional<std::string> text;
  std::vector<std::string> acts;
};

// The error text of an argument that fails to decode.
std::string argument_error(std::string_view key, std::string_view what);

// Strict decoding: a missing required argument, or one of another JSON type, gives nothing and
// the text of the error. A missing or null optional argument is absent.
std::optional<GoArgs> decode_go_args(const Json& args, std::string& error);
std::optional<PrefsArgs> decode_prefs_args(const Json& args, std::string& error);
std::optional<StateReportArgs> decode_state_report_args(const Json& args, std::string& error);
std::optional<MenuArgs> decode_menu_args(const Json& args, std::string& error);

// Every admitted command of a view; the bridge has checked the sender already.
Reply handle_ipc_command(App& app, const Command& cmd);
// The entry point installed in the bridge.
Reply invoke_handler_shim(App& app, const Command& cmd);
// Targets of `ov_go` from one view that may wait at once; the view's further calls are refused
// until some have run.
inline constexpr std::size_t kMaxGoTargetsPerView = 64;
// Queues an `ov_go` target of a view for the main thread, after every target queued before it;
// false when that view has too many waiting.
bool dispatch_action_later(App& app, const std::string& view, std::string id, Acting acting);
// The main-thread task: dispatches the oldest waiting target, then posts itself again for the
// next one, if any.
void dispatch_action_task(App& app);

bool is_supported_lang(std::string_view lang);

// Targets whose effect reaches beyond the page: the system browser or mail program (`ext:`,
// `help`, `mail`), windows and dialogs (`win:`, `win`, `prefs`, `palette`, `print`, `recents`,
// the import's file chooser), the clipboard (`copy:`) and the application itself (`update`,
// `restart`). A portal page gets them only for its user's press.
bool needs_user_input(std::string_view id);
// How long the user's press in a view admits such a target of its page.
inline constexpr std::uint64_t kUserInputWindowMs = 5000;
// Whether a portal view's page may have such a target carried out now: the user's newest press,
// given for the view, came within the last kUserInputWindowMs and bought nothing yet anywhere in
// the application. Spends the press when it admits the target; `carries_on` lets what it buys go
// on once more elsewhere (`spend_press`).
bool take_user_input(App& app, const std::string& view, bool carries_on = false);
// The same for a print dialog: a press given in the print dialog of the view's page answers that
// dialog and admits no other, or a page that prints again on each answer would hold its user
// there.
bool take_user_input_for_print(App& app, const std::string& view);
// Spends the user's press `press` for one action beyond a page: false when it bought one already,
// wherever in the application (`spend_press`).
bool take_press(App& app, const UserInput& press, bool carries_on = false);

}  // namespace orvane

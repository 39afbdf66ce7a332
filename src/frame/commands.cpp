#include "frame/commands.h"

#include <algorithm>
#include <utility>

#include "base/text.h"
#include "core/labels.h"
#include "core/lists.h"
#include "core/navigation_file.h"
#include "core/spaces.h"
#include "core/state_map.h"
#include "frame/context_menu.h"
#include "frame/dispatcher.h"
#include "frame/layout.h"
#include "frame/palette_settings.h"
#include "frame/views.h"
#include "services/notes.h"

namespace orvane {
namespace {

// The report keys copied into the state map as they are.
constexpr std::string_view kPlainReportKeys[] = {"page",  "lang",     "dark",  "theme", "usage",
                                                 "title", "paneMode", "dense", "side",  "acts"};

const Json* arg(const Json& args, std::string_view key) {
  const Json* value = find_key(args, key);
  return value == nullptr || value->is_null() ? nullptr : value;
}

bool bad(std::string& error, std::string_view key, std::string_view what) {
  error = argument_error(key, what);
  return false;
}

bool optional_text(const Json& args, std::string_view key, std::optional<std::string>& out,
                   std::string& error) {
  const Json* v = arg(args, key);
  if (v == nullptr) return true;
  if (!v->is_string()) return bad(error, key, "expected a text");
  out = v->get<std::string>();
  return true;
}

bool required_text(const Json& args, std::string_view key, std::string& out, std::string& error) {
  std::optional<std::string> text;
  if (!optional_text(args, key, text, error)) return false;
  if (!text) return bad(error, key, "missing");
  out = std::move(*text);
  return true;
}

// A required argument of one JSON type, or nothing and the error text.
const Json* required(const Json& args, std::string_view key, bool (Json::*is_kind)() const noexcept,
                     std::string_view what, std::string& error) {
  const Json* value = arg(args, key);
  if (value == nullptr) return bad(error, key, "missing"), nullptr;
  if (!(value->*is_kind)()) return bad(error, key, what), nullptr;
  return value;
}

}  // namespace

std::string argument_error(std::string_view key, std::string_view what) {
  return "invalid argument `" + std::string(key) + "`: " + std::string(what);
}

std::optional<GoArgs> decode_go_args(const Json& args, std::string& error) {
  GoArgs out;
  if (!required_text(args, "to", out.to, error)) return std::nullopt;
  return out;
}

std::optional<PrefsArgs> decode_prefs_args(const Json& args, std::string& error) {
  PrefsArgs out;
  if (!optional_text(args, "theme", out.theme, error)) return std::nullopt;
  if (!optional_text(args, "lang", out.lang, error)) return std::nullopt;
  if (const Json* dense = arg(args, "dense")) {
    if (!dense->is_boolean()) {
      bad(error, "dense", "expected a boolean");
      return std::nullopt;
    }
    out.dense = dense->get<bool>();
  }
  return out;
}

std::optional<StateReportArgs> decode_state_report_args(const Json& args, std::string& error) {
  const Json* s = required(args, "s", &Json::is_object, "expected an object", error);
  if (s == nullptr) return std::nullopt;
  return StateReportArgs{*s};
}

std::optional<MenuArgs> decode_menu_args(const Json& args, std::string& error) {
  MenuArgs out;
  if (!optional_text(args, "link", out.link, error)) return std::nullopt;
  if (!optional_text(args, "text", out.text, error)) return std::nullopt;
  const Json* acts = required(args, "acts", &Json::is_array, "expected a list of texts", error);
  if (acts == nullptr) return std::nullopt;
  for (const Json& act : *acts) {
    if (!act.is_string()) {
      bad(error, "acts", "expected a list of texts");
      return std::nullopt;
    }
    out.acts.push_back(act.get<std::string>());
  }
  return out;
}

bool is_supported_lang(std::string_view lang) {
  return lang == "fr" || lang == "en" || lang == "pt";
}

bool needs_user_input(std::string_view id) {
  constexpr std::string_view kFixed[] = {"win",   "help",    "mail",    "update",     "restart",
                                         "prefs", "palette", "recents", "act:import", "print"};
  constexpr std::string_view kPrefixes[] = {"win:", "ext:", "copy:"};
  return std::ranges::find(kFixed, id) != std::end(kFixed) ||
         std::ranges::any_of(kPrefixes, [&](std::string_view p) { return id.starts_with(p); });
}

bool take_press(App& app, const UserInput& press, bool carries_on) {
  const std::uint64_t now = app.platform.steady_ms();
  return app.state.spent_presses.with(
      [&](SpentPresses& spent) { return spend_press(spent, press, carries_on, now); });
}

namespace {

// The view's press, unless it is too old.
std::optional<UserInput> fresh_input(App& app, const std::string& view) {
  std::optional<UserInput> input = app.platform.last_input(view);
  const std::uint64_t now = app.platform.steady_ms();
  if (input && now - std::min(now, input->at_ms) > kUserInputWindowMs) input.reset();
  return input;
}

// The view's fresh press, unless given in its print dialog when `for_print`.
bool take_input(App& app, const std::string& view, bool for_print, bool carries_on) {
  const std::optional<UserInput> input = fresh_input(app, view);
  if (!input || (for_print && input->in_print_dialog)) return false;
  return take_press(app, *input, carries_on);
}

}  // namespace

bool take_user_input(App& app, const std::string& view, bool carries_on) {
  return take_input(app, view, false, carries_on);
}

bool take_user_input_for_print(App& app, const std::string& view) {
  return take_input(app, view, true, false);
}

bool dispatch_action_later(App& app, const std::string& view, std::string id, Acting acting) {
  // One task at a time on the main loop, posted again by the task itself: a flood of commands
  // then costs the main loop one target per turn, and other work gets its turn in between. The
  // bound is per view, so a flooding page cannot crowd out the frame's own clicks.
  std::optional<bool> post = app.state.go_targets.with([&](GoTargets& targets) {
    std::optional<bool> out;
    auto from_view = [&](const GoTarget& t) { return t.view == view; };
    auto queued = static_cast<std::size_t>(std::ranges::count_if(targets.waiting, from_view));
    if (queued >= kMaxGoTargetsPerView) return out;
    targets.waiting.push_back({view, std::move(id), acting});
    out = !std::exchange(targets.posted, true);
    return out;
  });
  if (!post) return false;
  if (*post) app.platform.post_main([&app] { dispatch_action_task(app); });
  return true;
}

void dispatch_action_task(App& app) {
  std::optional<GoTarget> target = app.state.go_targets.with([](GoTargets& targets) {
    std::optional<GoTarget> out;
    if (!targets.waiting.empty()) {
      out = std::move(targets.waiting.front());
      targets.waiting.pop_front();
    }
    return out;
  });
  if (target) dispatch_action(app, target->id, target->acting);
  // Targets queued while this one ran (a nested loop may run commands) wait for the next task.
  bool more = app.state.go_targets.with([](GoTargets& targets) {
    targets.posted = !targets.waiting.empty();
    return targets.posted;
  });
  if (more) app.platform.post_main([&app] { dispatch_action_task(app); });
}

namespace {

Reply go(App& app, const Command& cmd) {
  std::string error;
  auto args = decode_go_args(cmd.args, error);
  if (!args) return Reply::fail(error);
  if (cmd.view_label == kPaletteLabel) {
    hide_palette(app);
    if (auto active = active_content_view(app)) app.platform.focus_view(*active);
    if (args->to == "close") return Reply::null();
  }
  // A portal page may not act beyond itself on its own: only right after its user clicked,
  // typed or touched in its view, once per press. The frame's own pages act for the user.
  const bool frame_page = std::ranges::find(kFrameLabels, cmd.view_label) != kFrameLabels.end();
  Acting acting = Acting::kForUser;
  if (!frame_page && needs_user_input(args->to)) {
    const bool admitted = args->to == "print" ? take_user_input_for_print(app, cmd.view_label)
                                              : take_user_input(app, cmd.view_label);
    if (!admitted) return Reply::fail("needs the user's input");
  } else if (!frame_page) {
    // A space switch brings the main window forward for its user's press; without one it only
    // changes the view shown. Other targets need no press and leave it to the next.
    const bool forward = std::ranges::find(kSpaceKeys, args->to) != kSpaceKeys.end();
    if (!forward || !take_user_input(app, cmd.view_label)) acting = Acting::kForPage;
  }
  // The answer goes back before the target runs: the target waits for a later main-loop turn.
  if (!dispatch_action_later(app, cmd.view_label, std::move(args->to), acting)) {
    return Reply::fail("too many targets waiting");
  }
  return Reply::null();
}

Reply prefs(App& app, const Command& cmd) {
  std::string error;
  auto args = decode_prefs_args(cmd.args, error);
  if (!args) return Reply::fail(error);
  auto theme = args->theme;
  if (theme && *theme != "light" && *theme != "dark" && *theme != "system") theme.reset();
  auto lang = args->lang;
  if (lang && !is_supported_lang(*lang)) lang.reset();
  Json settings = {{"theme", theme ? Json(*theme) : Json(nullptr)},
                   {"lang", lang ? Json(*lang) : Json(nullptr)},
                   {"dense", args->dense ? Json(*args->dense) : Json(nullptr)}};
  apply_to_portal_views(app, settings);
  return Reply::null();
}

Reply picked(App& app, const Command& cmd) {
  // Only the view that asked for the file may take it.
  std::optional<PickedFile> file = app.state.picked_file.with([&](std::optional<PickedFile>& f) {
    std::optional<PickedFile> out;
    if (f && f->view_label == cmd.view_label) out = std::exchange(f, std::nullopt);
    return out;
  });
  // No file answers null, so that an empty file still counts as one.
  if (!file) return Reply::null();
  return Reply::data(std::move(file->bytes));
}

void detail_report(App& app, const Json& report) {
  if (const Json* foc = find_key(report, "foc"); foc != nullptr && foc->is_boolean()) {
    app.state.detail_focused.set(foc->get<bool>());
  }
  if (const Json* title = find_key(report, "title")) {
    set_state_key(app, "paneTitle", bounded_value(*title));
  }
}

void page_window_report(App& app, const Command& cmd, const Json& report) {
  const Json* title = find_key(report, "title");
  if (title == nullptr || !title->is_string()) return;
  auto address = app.platform.view_url(cmd.view_label);
  if (!address) return;
  auto window = app.platform.view_window(cmd.view_label);
  if (!window) return;
  auto url = parse_url(*address);
  std::string_view space = url ? space_of_url(*url) : std::string_view();
  app.platform.set_title(*window, native_text(title->get_ref<const std::string&>()) + " — " +
                                      std::string(space_title(space)));
}

void active_view_report(App& app, const Json& report) {
  Json patch = Json::object();
  for (std::string_view key : kPlainReportKeys) {
    if (const Json* value = find_key(report, key)) {
      patch[std::string(key)] = bounded_value(*value);
    }
  }
  if (find_key(report, "ok") != nullptr) patch["ok"] = now_ms(app);

  std::optional<Url> next;
  if (const Json* href = find_key(report, "href"); href != nullptr && href->is_string()) {
    next = parse_page_address(href->get_ref<const std::string&>());
  }
  if (next) {
    remember_space_page(app, *next);
    patch["space"] = std::string(space_of_url(*next));
    patch["href"] = url_without_fragment(*next);
  }

  bool lists_changed = false;
  bool path_changed = false;
  app.state.shared_state.with([&](Json& map) {
    std::optional<Url> previous;
    if (const Json* href = find_key(map, "href"); href != nullptr && href->is_string()) {
      previous = parse_url(href->get<std::string>());
    }
    path_changed = next && previous && previous->path() != next->path();
    std::optional<Url> page = next ? next : previous;
    lists_changed |= apply_nav_links_rule(map, report, page, patch);
    lists_changed |= apply_recents_rule(map, report, page, patch);
  });
  apply_state_patch(app, std::move(patch));
  if (lists_changed) save_navigation_file(app);
  // The page reports on its own, pressed or not.
  if (path_changed) close_detail_pane(app, Acting::kForPage);
}

Reply state_report(App& app, const Command& cmd) {
  std::string error;
  auto args = decode_state_report_args(cmd.args, error);
  if (!args) return Reply::fail(error);
  const std::string& label = cmd.view_label;
  if (label == kDetailLabel) {
    detail_report(app, args->s);
  } else if (is_page_window_label(label)) {
    page_window_report(app, cmd, args->s);
  } else if (is_active_view(app, label)) {
    active_view_report(app, args->s);
  }
  // Reports of hidden views are dropped: they report again in full when shown.
  return Reply::null();
}

Reply menu(App& app, const Command& cmd) {
  std::string error;
  auto args = decode_menu_args(cmd.args, error);
  if (!args) return Reply::fail(error);
  // The menu takes the pointer and the keyboard: only for the press that asked for it (the
  // right-click), never from the user's typing elsewhere.
  if (!fresh_input(app, cmd.view_label)) return Reply::fail("needs the user's input");
  show_context_menu(app, cmd.view_label, *args);
  return Reply::null();
}

}  // namespace

Reply handle_ipc_command(App& app, const Command& cmd) {
  const std::string& name = cmd.name;
  if (name == "ov_go") return go(app, cmd);
  if (name == "ov_hello") return Reply::of(app.state.shared_state.get());
  if (name == "ov_prefs") return prefs(app, cmd);
  if (name == "ov_menu") return menu(app, cmd);
  if (name == "ov_print") {
    // As the page's own print(): only for its user's press, once.
    if (!take_user_input_for_print(app, cmd.view_label)) {
      return Reply::fail("needs the user's input");
    }
    app.platform.print(cmd.view_label);
    return Reply::null();
  }
  if (name == "ov_state") return state_report(app, cmd);
  if (name == "ov_picked") return picked(app, cmd);
  if (name == "ov_notes") return handle_notes(app, cmd);
  return Reply::fail("unknown command");
}

Reply invoke_handler_shim(App& app, const Command& cmd) { return handle_ipc_command(app, cmd); }

}  // namespace orvane

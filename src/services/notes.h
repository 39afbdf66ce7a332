// Notes reports of the watch view and native notifications.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "core/app.h"
#include "frame/bridge.h"

namespace orvane {

// One notification item of an unread report.
struct Note {
  std::string id;
  std::optional<std::vector<std::string>> text;  // title, body, further texts ignored
  std::optional<std::string> url;
};

// The arguments of `ov_notes`; every one optional.
struct NotesArgs {
  std::optional<std::uint32_t> unread;
  std::optional<std::vector<Note>> items;
  std::optional<std::string> update;
  std::optional<Json> index;  // a list
};

// Bounds of one report: a page cannot flood the desktop with notifications, nor grow the seen
// ids or the palette's index without limit.
inline constexpr std::size_t kMaxNotesPerReport = 20;
inline constexpr std::size_t kMaxNoteIdBytes = 200;
inline constexpr std::size_t kMaxIndexEntries = 1000;
// A page reporting new notes without end must not flood the desktop: past this many native
// notifications within a minute the further new notes are only counted. The note ids remembered
// are bounded too, the least recently reported dropped first (never those of the latest report).
inline constexpr std::size_t kMaxNotificationsPerMinute = 10;
inline constexpr std::uint64_t kNotificationWindowMs = 60'000;
inline constexpr std::size_t kMaxSeenNoteIds = 1000;
static_assert(kMaxSeenNoteIds >= kMaxNotesPerReport);
// A published version text this long or longer is not shown.
inline constexpr std::size_t kMaxVersionBytes = 20;

// A note from an object {id, text, url} or a list [id, text, url]; nothing and the error text
// when it has another shape. A report drops such an item and keeps the others.
std::optional<Note> decode_note(const Json& value, std::string& error);
std::optional<NotesArgs> decode_notes_args(const Json& args, std::string& error);

// The numbers of a dotted version text; a piece that is no number counts as 0.
std::vector<std::uint64_t> version_numbers(std::string_view text);
// Whether `reported` is a later version than `current`, number by number.
bool is_newer_version(std::string_view reported, std::string_view current);

// The watch view's `ov_notes` report; decodes its arguments and answers itself.
Reply handle_notes(App& app, const Command& cmd);

// The user's action on a native notification: a tap opens its target in the active content view
// and brings the main window forward.
void on_notification_action(App& app, const NotificationAction& action);

}  // namespace orvane

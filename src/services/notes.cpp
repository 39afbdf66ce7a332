#include "services/notes.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>

#include "base/text.h"
#include "core/config.h"
#include "core/labels.h"
#include "core/spaces.h"
#include "core/state_map.h"
#include "frame/commands.h"
#include "frame/menus.h"
#include "frame/views.h"

namespace orvane {
namespace {

constexpr std::string_view kNoteShape = "expected struct Note";
constexpr std::string_view kNoteListShape = "expected struct Note with 3 elements";

const Json* present(const Json* value) {
  return value == nullptr || value->is_null() ? nullptr : value;
}

bool fail(std::string& error, std::string_view what) {
  error = std::string(what);
  return false;
}

// A list of texts, or null.
bool note_texts(const Json* value, Note& note, std::string& error) {
  if (present(value) == nullptr) return true;
  if (!value->is_array()) return fail(error, "`text`: expected a list of texts");
  std::vector<std::string> texts;
  for (const Json& text : *value) {
    if (!text.is_string()) return fail(error, "`text`: expected a list of texts");
    texts.push_back(text.get<std::string>());
  }
  note.text = std::move(texts);
  return true;
}

bool note_url(const Json* value, Note& note, std::string& error) {
  if (present(value) == nullptr) return true;
  if (!value->is_string()) return fail(error, "`url`: expected a text");
  note.url = value->get<std::string>();
  return true;
}

bool note_id(const Json* value, Note& note, std::string& error) {
  if (present(value) == nullptr) return fail(error, "missing field `id`");
  if (!value->is_string()) return fail(error, "`id`: expected a text");
  note.id = value->get<std::string>();
  return true;
}

std::optional<std::uint32_t> count_of(const Json& value) {
  // An integer only: a fraction, a negative number or one past 32 bits is no count.
  if (!value.is_number_integer()) return std::nullopt;
  if (!value.is_number_unsigned() && value.get<std::int64_t>() < 0) return std::nullopt;
  const auto n = value.get<std::uint64_t>();
  if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

// An index entry the palette may show: texts `t`, `s`, `u`, with `u` an https address on the
// portal domain. The entry is kept with its other members, bounded.
std::optional<Json> index_entry(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  const Json* t = find_key(entry, "t");
  const Json* s = find_key(entry, "s");
  const Json* u = find_key(entry, "u");
  if (!t || !s || !u || !t->is_string() || !s->is_string() || !u->is_string()) return std::nullopt;
  auto target = parse_page_address(u->get_ref<const std::string&>());
  if (!target || !is_storable_portal_url(*target)) return std::nullopt;
  Json kept = bounded_value(entry);
  // The bound may have dropped or cut the three members the palette needs; an address is
  // never cut, it would name another page.
  kept["t"] = cut_chars(t->get_ref<const std::string&>(), kMaxStoredTextChars);
  kept["s"] = cut_chars(s->get_ref<const std::string&>(), kMaxStoredTextChars);
  kept["u"] = *u;
  return kept;
}

Json kept_index(const Json& index) {
  Json out = Json::array();
  for (const Json& entry : index) {
    if (out.size() >= kMaxIndexEntries) break;
    if (auto kept = index_entry(entry)) out.push_back(std::move(*kept));
  }
  return out;
}

// Marks the id as carried by the current report; true when it was not known before.
bool remember_note_id(SeenNotes& seen, const std::string& id) {
  auto [it, inserted] = seen.last_report.try_emplace(id, seen.reports);
  if (!inserted) {
    if (it->second == seen.reports) return false;
    auto [first, last] = seen.by_report.equal_range(it->second);
    for (auto at = first; at != last; ++at) {
      if (at->second == id) {
        seen.by_report.erase(at);
        break;
      }
    }
    it->second = seen.reports;
  }
  seen.by_report.emplace(seen.reports, id);
  return inserted;
}

// Drops the least recently reported ids past the bound; the current report's stay.
void forget_oldest_note_ids(SeenNotes& seen) {
  while (seen.last_report.size() > kMaxSeenNoteIds) {
    auto oldest = seen.by_report.begin();
    seen.last_report.erase(oldest->second);
    seen.by_report.erase(oldest);
  }
}

// The notes of the report not seen before. The first report after start only fills the seen
// ids. Only the first kMaxNotesPerReport items are looked at, and an over-long id is skipped.
std::vector<Note> new_notes(App& app, const std::vector<Note>& items) {
  return app.state.seen_note_ids.with([&](auto& seen) {
    const bool first = !seen.has_value();
    if (first) seen.emplace();
    ++seen->reports;
    std::vector<Note> out;
    const std::size_t count = std::min(items.size(), kMaxNotesPerReport);
    for (std::size_t i = 0; i < count; ++i) {
      const Note& note = items[i];
      if (note.id.size() > kMaxNoteIdBytes) continue;
      if (remember_note_id(*seen, note.id) && !first) out.push_back(note);
    }
    forget_oldest_note_ids(*seen);
    return out;
  });
}

Url note_target(const Note& note) {
  if (note.url) {
    if (auto url = parse_page_address(*note.url); url && is_storable_portal_url(*url)) return *url;
  }
  return *parse_url(portal_root_url());
}

// The number of a new notification with its target kept, or nothing when the minute's share of
// notifications is used up. The oldest targets go past the bound.
std::optional<std::int32_t> take_notification_id(NoteTargets& kept, const Url& target,
                                                 std::uint64_t now) {
  // A time after now is from before the clock was set back: it no longer counts either.
  while (!kept.shown_ms.empty() &&
         (kept.shown_ms.front() > now || now - kept.shown_ms.front() >= kNotificationWindowMs)) {
    kept.shown_ms.pop_front();
  }
  if (kept.shown_ms.size() >= kMaxNotificationsPerMinute) return std::nullopt;
  kept.shown_ms.push_back(now);
  kept.last_id = kept.last_id == std::numeric_limits<std::int32_t>::max() ? 1 : kept.last_id + 1;
  kept.targets.insert_or_assign(kept.last_id, target);
  while (kept.targets.size() > kNotificationsKept) kept.targets.erase(kept.targets.begin());
  return kept.last_id;
}

void show_note(App& app, const Note& note, std::string_view lang, std::uint64_t now) {
  const Url target = note_target(note);
  const std::optional<std::int32_t> id = app.state.note_targets.with(
      [&](auto& kept) { return take_notification_id(kept, target, now); });
  if (!id) return;
  std::string title(kProductName);
  std::string body(
      pick_text(lang, "Nouvelle notification", "New notification", "Nova notificação"));
  if (note.text && note.text->size() >= 2) {
    title = native_text((*note.text)[0]);
    body = native_text((*note.text)[1]);
  }
  app.platform.show_notification(*id, title, body);
}

void apply_unread(App& app, std::uint32_t unread, const std::vector<Note>& items) {
  const std::uint64_t now = now_ms(app);
  app.state.last_notes_ms.set(now);
  const std::vector<Note> fresh = new_notes(app, items);
  if (!fresh.empty()) {
    const std::string lang = current_lang(app);
    for (const Note& note : fresh) show_note(app, note, lang, now);
  }
  if (app.platform.window_exists(kMainLabel)) {
    app.platform.set_badge_count(unread == 0 ? std::nullopt : std::optional(unread));
  }
  set_state_key(app, "unread", unread);
}

}  // namespace

std::optional<Note> decode_note(const Json& value, std::string& error) {
  Note note;
  if (value.is_object()) {
    if (!note_id(find_key(value, "id"), note, error) ||
        !note_texts(find_key(value, "text"), note, error) ||
        !note_url(find_key(value, "url"), note, error)) {
      return std::nullopt;
    }
    return note;
  }
  if (value.is_array()) {
    if (value.size() != 3) return fail(error, kNoteListShape), std::nullopt;
    if (!note_id(&value[0], note, error) || !note_texts(&value[1], note, error) ||
        !note_url(&value[2], note, error)) {
      return std::nullopt;
    }
    return note;
  }
  fail(error, kNoteShape);
  return std::nullopt;
}

std::optional<NotesArgs> decode_notes_args(const Json& args, std::string& error) {
  NotesArgs out;
  if (const Json* unread = present(find_key(args, "unread"))) {
    out.unread = count_of(*unread);
    if (!out.unread) {
      error = argument_error("unread", "expected an unsigned 32-bit integer");
      return std::nullopt;
    }
  }
  if (const Json* items = present(find_key(args, "items"))) {
    if (!items->is_array()) {
      error = argument_error("items", "expected a list of notes");
      return std::nullopt;
    }
    // One malformed item must not hold back the count and the other notes.
    std::vector<Note> notes;
    for (const Json& item : *items) {
      std::string what;
      if (auto note = decode_note(item, what)) notes.push_back(std::move(*note));
    }
    out.items = std::move(notes);
  }
  if (const Json* update = present(find_key(args, "update"))) {
    if (!update->is_string()) {
      error = argument_error("update", "expected a text");
      return std::nullopt;
    }
    out.update = update->get<std::string>();
  }
  if (const Json* index = present(find_key(args, "index"))) {
    if (!index->is_array()) {
      error = argument_error("index", "expected a list");
      return std::nullopt;
    }
    out.index = *index;
  }
  return out;
}

std::vector<std::uint64_t> version_numbers(std::string_view text) {
  const std::string trimmed = trim(text);
  std::vector<std::uint64_t> out;
  std::string_view rest = trimmed;
  for (;;) {
    const std::size_t dot = rest.find('.');
    std::string_view piece = rest.substr(0, dot);
    if (piece.starts_with('+')) piece.remove_prefix(1);
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
    out.push_back(ec == std::errc() && end == piece.data() + piece.size() && !piece.empty() ? n
                                                                                            : 0);
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return out;
}

bool is_newer_version(std::string_view reported, std::string_view current) {
  // Number by number; when one list is the start of the other, the longer one is later.
  return std::ranges::lexicographical_compare(version_numbers(current), version_numbers(reported));
}

Reply handle_notes(App& app, const Command& cmd) {
  std::string error;
  auto args = decode_notes_args(cmd.args, error);
  if (!args) return Reply::fail(error);
  if (cmd.view_label != kWatchLabel) return Reply::null();

  if (args->update) {
    const bool shown =
        args->update->size() < kMaxVersionBytes && is_newer_version(*args->update, kVersion);
    set_state_key(app, "update", shown ? Json(*args->update) : Json(nullptr));
  }
  if (args->index) {
    set_state_key(app, "data", kept_index(*args->index));
    return Reply::null();
  }
  if (args->unread && args->items) apply_unread(app, *args->unread, *args->items);
  return Reply::null();
}

void on_notification_action(App& app, const NotificationAction& action) {
  std::optional<Url> target;
  if (action.id) {
    target = app.state.note_targets.with([&](auto& kept) -> std::optional<Url> {
      auto it = kept.targets.find(*action.id);
      if (it == kept.targets.end()) return std::nullopt;
      return it->second;
    });
  }
  if (action.action != kNotificationTap) return;
  if (target) {
    if (auto view = active_content_view(app)) app.platform.navigate(*view, target->href());
  }
  focus_main_window(app);
}

}  // namespace orvane

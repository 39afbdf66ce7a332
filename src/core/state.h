// The one record shared by every handler. Each field sits behind a lock of its own.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/url.h"
#include "core/config.h"
#include "frame/presses.h"
#include "platform/platform.h"

namespace orvane {

// A value behind its own lock. The value is reached only inside `with`, so no reference can
// outlive the lock. An exception escaping the locked section ends the program: no later reader
// may see a half-updated field.
template <class T>
class Locked {
 public:
  Locked() = default;
  explicit Locked(T value) : value_(std::move(value)) {}
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  template <class F>
  auto with(F&& f) noexcept -> std::invoke_result_t<F, T&> {
    using R = std::invoke_result_t<F, T&>;
    static_assert(!std::is_reference_v<R> && !std::is_pointer_v<R>,
                  "copy the value out; a reference must not outlive the lock");
    std::lock_guard<std::mutex> guard(mutex_);
    return f(value_);
  }

  // A copy of the value, taken under the lock.
  T get() noexcept {
    return with([](T& v) { return v; });
  }

  void set(T value) noexcept {
    with([&](T& v) { v = std::move(value); });
  }

  // Reads the value and leaves the field empty (for optional fields).
  T take() noexcept {
    return with([](T& v) { return std::exchange(v, T{}); });
  }

 private:
  std::mutex mutex_;
  T value_{};
};

struct ContextLink {
  std::string url;
  std::string text;
};

// A file picked through the import dialog, kept for the view that asked for it.
struct PickedFile {
  std::string view_label;
  std::string bytes;
};

// A sign-in handed to the system browser that waits for its return.
struct PendingSignIn {
  Url return_to;
  std::optional<std::string> state;  // the authorize request's `state`, when it had one
  std::uint64_t at_ms = 0;           // wall clock of the hand-off
};

struct PendingUpdate {
  UpdateOffer offer;
  std::string bytes;
};

// Whom an action is done for. The user's own (a press in the page that asked, a menu, a key, a
// frame page, a notification, a second launch) may bring a window forward and move the keyboard;
// a page's alone changes what a window shows and nothing more.
enum class Acting { kForUser, kForPage };

// Targets of `ov_go` not yet dispatched, oldest first, each with the view that sent it and whom
// it acts for. `posted` is set while a main-loop task that dispatches the first one is queued or
// running: there is never more than one.
struct GoTarget {
  std::string view;
  std::string id;
  Acting acting = Acting::kForUser;
};
struct GoTargets {
  std::deque<GoTarget> waiting;
  bool posted = false;
};

// Note ids of the unread reports, each with the number of the report that last carried it, and
// the same by that number: the least recently reported come first.
struct SeenNotes {
  std::unordered_map<std::string, std::uint64_t> last_report;
  std::multimap<std::uint64_t, std::string> by_report;
  std::uint64_t reports = 0;
};

// The notifications shown: the targets of the latest ones by their number (oldest first), the
// last number given, and when the latest ones were shown (oldest first) for the rate bound.
struct NoteTargets {
  std::map<std::int32_t, Url> targets;
  std::int32_t last_id = 0;
  std::deque<std::uint64_t> shown_ms;
};

// Files of finished downloads to show in the file manager: when the last one was shown, and the
// latest one waiting for its turn while a worker sleeps until then.
struct Reveals {
  std::optional<std::uint64_t> last_ms;
  std::optional<std::string> waiting;
  bool scheduled = false;
};

struct State {
  // Frame state.
  Locked<Json> shared_state{Json::object()};

  // Content views.
  Locked<std::string> active_view;  // empty stands for `content`
  Locked<std::unordered_map<std::string, std::string>> view_spaces;
  Locked<std::unordered_map<std::string, std::string>> view_page_spaces;
  Locked<std::uint32_t> space_view_count{0};
  Locked<std::unordered_map<std::string, Url>> space_pages;
  Locked<bool> spaces_preloaded{false};
  Locked<bool> watch_view_started{false};
  Locked<double> zoom_factor{0.0};  // 0 means unset and reads as 1.0
  Locked<std::optional<std::string>> home_script;

  // Detail pane and windows.
  Locked<std::optional<Url>> detail_url;
  Locked<bool> detail_focused{false};
  Locked<std::uint32_t> page_window_count{0};

  // Commands.
  Locked<GoTargets> go_targets;
  // The user's presses that admitted an action beyond a page: each press admits one, wherever
  // it is carried.
  Locked<SpentPresses> spent_presses;

  // Context menu and import.
  Locked<std::optional<ContextLink>> context_link;
  Locked<std::optional<PickedFile>> picked_file;

  // Sign-in and downloads.
  Locked<std::optional<std::vector<PendingSignIn>>> pending_sign_ins;  // nothing until read
  // Per portal view, when it last handed a sign-in to the system browser; only views whose
  // interval since then is not over are kept.
  Locked<std::unordered_map<std::string, std::uint64_t>> last_hand_offs;
  Locked<std::optional<std::string>> download_path;
  Locked<Reveals> reveals;

  // Notifications.
  Locked<std::optional<SeenNotes>> seen_note_ids;
  Locked<NoteTargets> note_targets;
  Locked<std::uint64_t> last_notes_ms{0};

  // Update.
  Locked<bool> update_running{false};
  Locked<std::optional<PendingUpdate>> pending_update;
};

// Increments a counter and returns the new value; numbers are never given twice in a run.
inline std::uint32_t next_count(Locked<std::uint32_t>& counter) noexcept {
  return counter.with([](std::uint32_t& n) { return ++n; });
}

}  // namespace orvane

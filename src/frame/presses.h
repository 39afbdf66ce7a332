// Whose each press of the user's is, and what it has bought. A press is given for one view, or for
// none, once, where the user gives it: the backend says where it landed, and the record here
// decides. Every question about a view's press afterwards reads that one decision, and a press is
// spent by its number across the whole application, wherever it is carried.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>

#include "platform/platform.h"

namespace orvane {

// Where a press of the user's landed, as the backend saw it.
enum class PressPlace {
  kView,          // in a web view, whatever the engine draws over its page included
  kEngineWindow,  // inside a window that the engine opened for a view's page, while it is open
  kOurs,          // the application's own windows, menus and dialogs, in no web view
  kElsewhere,     // outside every window of the application: a click under an engine window's grab
};

struct PressLanding {
  PressPlace place = PressPlace::kElsewhere;
  std::uint64_t view = 0;        // kView and kEngineWindow: the view's own number, never 0
  bool in_print_dialog = false;  // kEngineWindow: the page's print dialog, or a dialog of it
};

// The user's newest press in the application, and whose it is.
struct PressRecord {
  std::uint64_t count = 0;  // presses so far: the newest one's number
  struct Newest {
    UserInput input;
    std::uint64_t owner = 0;       // the view it is given for; 0: none
    bool chose_menu_item = false;  // it made a choice in our menu that acts on a page
  };
  std::optional<Newest> newest;
};

// A new press landed: a key's auto-repeat is none (`HeldKeys`). It becomes the newest, which ends
// every view's press before it, and is given for the view it landed in or whose engine window it
// landed in, for none anywhere else.
UserInput press_landed(PressRecord& r, const PressLanding& landing, std::uint64_t now_ms);

// The press given for the view that its page may act on: the application's newest, given for it.
std::optional<UserInput> press_of(const PressRecord& r, std::uint64_t view);

// The newest press chose an item of our menu that clicks a control of the view's page (a row
// action of its context menu, File › New): the press becomes that page's. Only once per press: a
// menu key's auto-repeat, which activates the item again, makes no new choice. False when there is
// no press to give.
bool press_chose_menu_item(PressRecord& r, std::uint64_t view);

// The view's document went (another one committed, or the view closed): its press was for that
// document.
void view_document_gone(PressRecord& r, std::uint64_t view);

// The keys held down, by hardware key code, with the time of their press on the window system's
// clock (32-bit milliseconds that wrap around). A press of a key already down is its auto-repeat,
// whichever window of the application has the keyboard meanwhile.
struct HeldKeys {
  std::map<std::uint16_t, std::uint32_t> down;
  bool away = false;  // the keyboard left the application and has not come back since
};
// A key found down when the keyboard came back: held since before, whatever time its next event
// has. No event of the window system's has this time.
inline constexpr std::uint32_t kHeldBefore = 0;

// Whether the window system's event time `time` comes after `than`: its times are 32-bit
// milliseconds that wrap around, and two compare only within half of that range.
bool later_event_time(std::uint32_t time, std::uint32_t than);

// A key's press event: true when it is a new press, false for an auto-repeat.
bool key_pressed(HeldKeys& k, std::uint16_t code, std::uint32_t time);
// A key's release event.
void key_released(HeldKeys& k, std::uint16_t code, std::uint32_t time);
// The keyboard left every window of the application: the releases go elsewhere now.
void keyboard_left(HeldKeys& k);
// The keyboard came back, with the keys down then (bit N of the 256: key code N): those are held,
// and no other.
void keyboard_back(HeldKeys& k, const std::array<std::uint8_t, 32>& down);

// How long a press that bought an action is remembered as spent.
inline constexpr std::uint64_t kSpentPressKeptMs = 10 * 60 * 1000;

// The presses that bought something, by number, across the whole application.
struct SpentPresses {
  struct Spent {
    std::uint64_t at_ms = 0;  // the press's own time
    // What it bought goes on elsewhere once more (a routed load, a window's first load).
    bool carries_on = false;
  };
  std::map<std::uint64_t, Spent> spent;
};

// Spends `press` for one action: false when it bought one already. A press carried on from the
// action that spent it (`UserInput::carried`) continues that action once more; `carries_on` lets
// the action being bought continue once in turn.
bool spend_press(SpentPresses& s, const UserInput& press, bool carries_on, std::uint64_t now_ms);

}  // namespace orvane

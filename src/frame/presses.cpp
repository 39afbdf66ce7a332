#include "frame/presses.h"

#include <algorithm>
#include <utility>

namespace orvane {
UserInput press_landed(PressRecord& r, const PressLanding& landing, std::uint64_t now_ms) {
  const bool for_view =
      landing.place == PressPlace::kView || landing.place == PressPlace::kEngineWindow;
  PressRecord::Newest press;
  press.input.serial = ++r.count;
  press.input.at_ms = now_ms;
  press.input.in_print_dialog =
      landing.place == PressPlace::kEngineWindow && landing.in_print_dialog;
  press.owner = for_view ? landing.view : 0;
  r.newest = press;
  return press.input;
}

std::optional<UserInput> press_of(const PressRecord& r, std::uint64_t view) {
  if (view == 0 || !r.newest || r.newest->owner != view) return std::nullopt;
  return r.newest->input;
}

bool press_chose_menu_item(PressRecord& r, std::uint64_t view) {
  if (view == 0 || !r.newest || r.newest->chose_menu_item) return false;
  r.newest->chose_menu_item = true;
  r.newest->owner = view;
  // Given in our menu, not in the page's print dialog.
  r.newest->input.in_print_dialog = false;
  return true;
}

void view_document_gone(PressRecord& r, std::uint64_t view) {
  if (r.newest && r.newest->owner == view) r.newest->owner = 0;
}

bool later_event_time(std::uint32_t time, std::uint32_t than) {
  return static_cast<std::int32_t>(time - than) > 0;
}

bool key_pressed(HeldKeys& k, std::uint16_t code, std::uint32_t time) {
  return time != kHeldBefore && k.down.try_emplace(code, time).second;
}

void key_released(HeldKeys& k, std::uint16_t code, std::uint32_t time) {
  auto held = k.down.find(code);
  // A release older than the press it would end belongs to an earlier one.
  if (held != k.down.end() &&
      (held->second == kHeldBefore || !later_event_time(held->second, time))) {
    k.down.erase(held);
  }
}

void keyboard_left(HeldKeys& k) {
  k.down.clear();
  k.away = true;
}

void keyboard_back(HeldKeys& k, const std::array<std::uint8_t, 32>& down) {
  std::map<std::uint16_t, std::uint32_t> held;
  for (std::uint16_t code = 0; code < 256; ++code) {
    if ((down[code / 8] & (1U << (code % 8))) == 0) continue;
    auto known = k.down.find(code);
    held.emplace(code, known != k.down.end() ? known->second : kHeldBefore);
  }
  k.down = std::move(held);
  k.away = false;
}

bool spend_press(SpentPresses& s, const UserInput& press, bool carries_on, std::uint64_t now_ms) {
  // A record is kept well past any use of its press: a sign-in's load may carry the press that
  // started it for as long as its server takes to answer.
  std::erase_if(s.spent, [&](const auto& entry) {
    return now_ms - std::min(now_ms, entry.second.at_ms) > kSpentPressKeptMs;
  });
  auto [it, fresh] =
      s.spent.try_emplace(press.serial, SpentPresses::Spent{press.at_ms, carries_on});
  if (fresh) return true;
  if (!press.carried || !it->second.carries_on) return false;
  it->second.carries_on = carries_on;
  return true;
}

}  // namespace orvane

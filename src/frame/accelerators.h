// Accelerator texts of the menus ("CmdOrCtrl+Shift+G"), read into keys a backend can register.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"
#include "frame/menu_model.h"

namespace orvane {

inline constexpr bool kMacKeys = kSystemName == "macos";

// One key with its modifiers. `key` is a lower-case letter, a digit, or one of the names
// "Equal", "Minus", "Comma", "Slash", "BracketLeft", "BracketRight", "Left", "Right", "Up",
// "Down", "F1" to "F12".
struct Accelerator {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;  // the Command key on macOS
  std::string key;
  bool operator==(const Accelerator&) const = default;
};

// Modifiers and one key joined by "+". "CmdOrCtrl" is Command on macOS and Control elsewhere;
// "Cmd" is Command (the Super key elsewhere). Anything else, a repeated modifier or a missing key
// gives nothing: the item then has no shortcut.
std::optional<Accelerator> parse_accel_text(std::string_view text, bool mac = kMacKeys);

// The keys that carry out a menu item with this accelerator text. Outside macOS the keys that
// the menus use with Command alone get the forms users there know, as the shortcut sheet shows
// them: Alt+Left and Alt+Right for back and forward, F5 besides Ctrl+R, F3 and Shift+F3 besides
// Ctrl+G and Ctrl+Shift+G, and Ctrl+Shift+S for the sidebar.
std::vector<Accelerator> menu_accelerators(std::string_view text, bool mac = kMacKeys);

// The key that the platform's users know for a standard item, as accelerator text; empty when
// the item has none there.
std::string_view standard_accel(PredefinedItem which, bool mac = kMacKeys);
// Whether a standard item's key belongs to whatever has the keyboard: the edit keys, which pages
// and text fields carry out themselves.
bool standard_keys_to_focus(PredefinedItem which);

}  // namespace orvane

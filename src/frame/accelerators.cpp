/*
 * Turns accelerator texts into key values and chooses which texts apply on each platform. Parsing
 * peels modifiers off the front of the text and looks up what remains as the key, so one bad part
 * rejects the whole text. Outside macOS, a table lookup on the unparsed text comes first and can
 * replace it with one or two other forms. Standard menu items have a separate table, which yields
 * texts in the same notation. The tables are constant and the functions share no other state.
 */
#include "frame/accelerators.h"

#include <array>

namespace orvane {
namespace {

struct KeyName {
  std::string_view text;
  std::string_view key;
};

// Both spellings of a symbol lead to one name, so "CmdOrCtrl+[" and "CmdOrCtrl+BracketLeft" parse
// to equal accelerators. Matching is case-sensitive: "left" finds nothing.
constexpr KeyName kKeyNames[] = {
    {"=", "Equal"},        {"Equal", "Equal"},
    {"-", "Minus"},        {"Minus", "Minus"},
    {",", "Comma"},        {"Comma", "Comma"},
    {"/", "Slash"},        {"Slash", "Slash"},
    {"[", "BracketLeft"},  {"BracketLeft", "BracketLeft"},
    {"]", "BracketRight"}, {"BracketRight", "BracketRight"},
    {"Left", "Left"},      {"Right", "Right"},
    {"Up", "Up"},          {"Down", "Down"},
};

std::optional<std::string> key_of(std::string_view text) {
  if (text.size() == 1) {
    const char c = text.front();
    if (c >= 'A' && c <= 'Z') return std::string(1, static_cast<char>(c - 'A' + 'a'));
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return std::string(text);
  }
  for (const KeyName& name : kKeyNames) {
    if (name.text == text) return std::string(name.key);
  }
  // At most two digits get through, so `n` stays below 100. "F12" gives 12 and is kept; "F13" is
  // out of range and "F05" is refused for its leading zero. A lone "F" was already taken as the
  // letter.
  if (text.size() >= 2 && text.size() <= 3 && text.front() == 'F') {
    int n = 0;
    for (char c : text.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 12 && text[1] != '0') return std::string(text);
  }
  return std::nullopt;
}

// Sets the modifier `text` names; false for an unknown or repeated one.
bool add_modifier(Accelerator& accel, std::string_view text, bool mac) {
  bool* flag = nullptr;
  if (text == "CmdOrCtrl" || text == "CommandOrControl") {
    flag = mac ? &accel.super : &accel.ctrl;
  } else if (text == "Ctrl" || text == "Control") {
    flag = &accel.ctrl;
  } else if (text == "Cmd" || text == "Command" || text == "Super") {
    flag = &accel.super;
  } else if (text == "Shift") {
    flag = &accel.shift;
  } else if (text == "Alt" || text == "Option") {
    flag = &accel.alt;
  }
  // Outside macOS "CmdOrCtrl" and "Ctrl" share a flag, so "CmdOrCtrl+Ctrl+R" counts as a repeat
  // there but parses on macOS.
  if (flag == nullptr || *flag) return false;
  *flag = true;
  return true;
}

struct LinuxForm {
  std::string_view text;
  std::array<std::string_view, 2> forms;  // an empty second form: none
};

// Looked up by the exact text, before parsing: "CmdOrCtrl+[" would miss the first entry, and so
// would another order of modifiers.
constexpr LinuxForm kLinuxForms[] = {
    {"CmdOrCtrl+BracketLeft", {"Alt+Left", ""}},
    {"CmdOrCtrl+BracketRight", {"Alt+Right", ""}},
    {"CmdOrCtrl+R", {"Ctrl+R", "F5"}},
    {"CmdOrCtrl+G", {"Ctrl+G", "F3"}},
    {"CmdOrCtrl+Shift+G", {"Ctrl+Shift+G", "Shift+F3"}},
    {"Ctrl+Cmd+S", {"Ctrl+Shift+S", ""}},
};

struct StandardKeys {
  PredefinedItem item;
  std::string_view mac;
  std::string_view elsewhere;
  bool to_focus = false;
};

constexpr StandardKeys kStandardKeys[] = {
    {PredefinedItem::kHide, "CmdOrCtrl+H", ""},
    {PredefinedItem::kHideOthers, "CmdOrCtrl+Alt+H", ""},
    {PredefinedItem::kQuit, "CmdOrCtrl+Q", "CmdOrCtrl+Q"},
    {PredefinedItem::kCloseWindow, "CmdOrCtrl+W", "CmdOrCtrl+W"},
    {PredefinedItem::kUndo, "CmdOrCtrl+Z", "CmdOrCtrl+Z", true},
    {PredefinedItem::kRedo, "CmdOrCtrl+Shift+Z", "CmdOrCtrl+Shift+Z", true},
    {PredefinedItem::kCut, "CmdOrCtrl+X", "CmdOrCtrl+X", true},
    {PredefinedItem::kCopy, "CmdOrCtrl+C", "CmdOrCtrl+C", true},
    {PredefinedItem::kPaste, "CmdOrCtrl+V", "CmdOrCtrl+V", true},
    {PredefinedItem::kSelectAll, "CmdOrCtrl+A", "CmdOrCtrl+A", true},
    {PredefinedItem::kFullScreen, "Ctrl+Cmd+F", "F11"},
    {PredefinedItem::kMinimize, "CmdOrCtrl+M", ""},
};

const StandardKeys* standard_keys(PredefinedItem which) {
  for (const StandardKeys& keys : kStandardKeys) {
    if (keys.item == which) return &keys;
  }
  return nullptr;
}

}  // namespace

std::optional<Accelerator> parse_accel_text(std::string_view text, bool mac) {
  Accelerator accel;
  // "CmdOrCtrl+Shift+G" sheds two modifiers and leaves "G", stored as "g". The plus sign itself
  // cannot be a key: "Ctrl++" yields an empty modifier, which is refused.
  while (true) {
    const std::size_t plus = text.find('+');
    if (plus == std::string_view::npos) break;
    if (!add_modifier(accel, text.substr(0, plus), mac)) return std::nullopt;
    text.remove_prefix(plus + 1);
  }
  auto key = key_of(text);
  if (!key) return std::nullopt;
  accel.key = std::move(*key);
  return accel;
}

std::vector<Accelerator> menu_accelerators(std::string_view text, bool mac) {
  std::vector<Accelerator> out;
  auto add = [&](std::string_view form) {
    if (auto accel = parse_accel_text(form, mac)) out.push_back(std::move(*accel));
  };
  if (!mac) {
    for (const LinuxForm& entry : kLinuxForms) {
      if (entry.text != text) continue;
      for (std::string_view form : entry.forms) {
        if (!form.empty()) add(form);
      }
      // The listed forms replace the text instead of adding to it, which is why Ctrl+R has to
      // appear beside F5 in its own entry.
      return out;
    }
  }
  add(text);
  return out;
}

std::string_view standard_accel(PredefinedItem which, bool mac) {
  const StandardKeys* keys = standard_keys(which);
  if (keys == nullptr) return {};
  return mac ? keys->mac : keys->elsewhere;
}

bool standard_keys_to_focus(PredefinedItem which) {
  const StandardKeys* keys = standard_keys(which);
  return keys != nullptr && keys->to_focus;
}

}  // namespace orvane

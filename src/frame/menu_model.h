// Native menus as plain data: the program builds them, a backend only renders them and reports
// the id of the chosen item through the menu handler.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace orvane {

enum class MenuItemKind { kAction, kCheck, kSeparator, kSubmenu, kPredefined };

// The platform's standard items: the platform carries out their action, they carry no id.
enum class PredefinedItem {
  kAbout,
  kServices,
  kHide,
  kHideOthers,
  kShowAll,
  kQuit,
  kCloseWindow,
  kUndo,
  kRedo,
  kCut,
  kCopy,
  kPaste,
  kSelectAll,
  kFullScreen,
  kMinimize,
  kMaximize
};

// Texts are shown as plain text, never as markup or mnemonics: they may carry page text.
struct MenuItem {
  MenuItemKind kind = MenuItemKind::kAction;
  std::string id;  // delivered when an action or check item is chosen
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::string accel;            // accelerator text ("CmdOrCtrl+K"), empty for none
  std::vector<MenuItem> items;  // entries of a submenu
  PredefinedItem predefined = PredefinedItem::kAbout;  // of a predefined item
  // The keys belong to whatever has the keyboard, which does the item's work itself (a page's or
  // a field's own copy and paste): the menu only names them, so that no key acts twice.
  bool keys_to_focus = false;
};

struct Menu {
  std::vector<MenuItem> items;
};

inline MenuItem menu_action(std::string id, std::string text, bool enabled = true,
                            std::string accel = {}) {
  MenuItem item;
  item.id = std::move(id);
  item.text = std::move(text);
  item.enabled = enabled;
  item.accel = std::move(accel);
  return item;
}

inline MenuItem menu_check(std::string id, std::string text, bool checked, std::string accel = {}) {
  MenuItem item = menu_action(std::move(id), std::move(text), true, std::move(accel));
  item.kind = MenuItemKind::kCheck;
  item.checked = checked;
  return item;
}

inline MenuItem menu_separator() {
  MenuItem item;
  item.kind = MenuItemKind::kSeparator;
  return item;
}

inline MenuItem menu_submenu(std::string text, std::vector<MenuItem> items) {
  MenuItem item;
  item.kind = MenuItemKind::kSubmenu;
  item.text = std::move(text);
  item.items = std::move(items);
  return item;
}

inline MenuItem menu_predefined(PredefinedItem which, std::string text) {
  MenuItem item;
  item.kind = MenuItemKind::kPredefined;
  item.text = std::move(text);
  item.predefined = which;
  return item;
}

}  // namespace orvane

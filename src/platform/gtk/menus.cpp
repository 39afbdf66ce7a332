// Native menus rendered from the program's plain menu model: the pop-up menus and the menu bar.
// Texts are plain labels: no markup, no mnemonics, since they may carry page text.
#include <memory>
#include <set>
#include <string>

#include "frame/accelerators.h"
#include "platform/gtk/gobj.h"
#include "platform/gtk/shell.h"

namespace orvane::gtk {
namespace {

constexpr char kIdKey[] = "ov-menu-id";
constexpr char kPredefinedKey[] = "ov-menu-predefined";

void deliver(Shell* s, std::string id) {
  later([s, chosen = std::move(id)] {
    std::function<void(const std::string&)> handler;
    {
      std::lock_guard<std::mutex> lock(s->registry_mutex);
      handler = s->menu_handler;
    }
    if (handler) handler(chosen);
  });
}

void on_item_activate(GtkMenuItem* item, gpointer data) {
  const auto* id = static_cast<const char*>(g_object_get_data(object(item), kIdKey));
  if (id != nullptr) deliver(static_cast<Shell*>(data), id);
}

GtkWindow* active_window(Shell& s) { return gtk_application_get_active_window(s.app); }

void edit_focused_view(Shell& s, const char* command) {
  GtkWindow* window = active_window(s);
  GtkWidget* focus = window != nullptr ? gtk_window_get_focus(window) : nullptr;
  if (focus != nullptr && WEBKIT_IS_WEB_VIEW(focus)) {
    webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(focus), command);
  }
}

void show_about(Shell& s, GtkWindow* parent) {
  const AppContext& ctx = *s.ctx;
  // The icon the desktop shows for the installed application; else, from a build tree, the one
  // its windows carry.
  const bool installed =
      gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), ctx.bundle_id.c_str());
  gtk_show_about_dialog(parent, "program-name", ctx.product_name.c_str(), "version",
                        ctx.version.c_str(), "logo-icon-name",
                        installed ? ctx.bundle_id.c_str() : nullptr, nullptr);
}

// The window with the keyboard, when it can be resized: a small fixed window (the palette, the
// settings) has no full screen.
void toggle_fullscreen(GtkWindow* window) {
  if (window == nullptr || !gtk_window_get_resizable(window)) return;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0) {
    gtk_window_unfullscreen(window);
  } else {
    gtk_window_fullscreen(window);
  }
}

void run_predefined(Shell& s, PredefinedItem which) {
  GtkWindow* active = active_window(s);
  switch (which) {
    case PredefinedItem::kAbout:
      show_about(s, active);
      break;
    case PredefinedItem::kQuit:
      // The bar's window is the main window, whose end ends the application.
      if (WindowRec* w = find_window(s, s.bar_window)) close_window(s, *w);
      break;
    case PredefinedItem::kCloseWindow:
      if (active != nullptr) gtk_window_close(active);
      break;
    case PredefinedItem::kUndo:
      edit_focused_view(s, WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case PredefinedItem::kRedo:
      edit_focused_view(s, WEBKIT_EDITING_COMMAND_REDO);
      break;
    case PredefinedItem::kCut:
      edit_focused_view(s, WEBKIT_EDITING_COMMAND_CUT);
      break;
    case PredefinedItem::kCopy:
      edit_focused_view(s, WEBKIT_EDITING_COMMAND_COPY);
      break;
    case PredefinedItem::kPaste:
      edit_focused_view(s, WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case PredefinedItem::kSelectAll:
      edit_focused_view(s, WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case PredefinedItem::kFullScreen:
      toggle_fullscreen(active);
      break;
    case PredefinedItem::kMinimize:
      if (active != nullptr) gtk_window_iconify(active);
      break;
    case PredefinedItem::kMaximize:
      if (active != nullptr) {
        if (gtk_window_is_maximized(active)) {
          gtk_window_unmaximize(active);
        } else {
          gtk_window_maximize(active);
        }
      }
      break;
    case PredefinedItem::kServices:
    case PredefinedItem::kHide:
    case PredefinedItem::kHideOthers:
    case PredefinedItem::kShowAll:
      break;  // nothing of the kind here
  }
}

// A standard item chosen from its menu or by its key; `source` carries which one.
void run_predefined_later(Shell* s, gpointer source) {
  const auto which = static_cast<PredefinedItem>(
      GPOINTER_TO_INT(g_object_get_data(object(source), kPredefinedKey)));
  // After the menu has closed or the key's event is done: some of these close windows or run
  // dialogs.
  later([s, which] { run_predefined(*s, which); });
}

void on_predefined_activate(GtkMenuItem* item, gpointer data) {
  run_predefined_later(static_cast<Shell*>(data), item);
}

void on_action_activate(GSimpleAction* action, GVariant* /*parameter*/, gpointer data) {
  auto* s = static_cast<Shell*>(data);
  const auto* id = static_cast<const char*>(g_object_get_data(object(action), kIdKey));
  if (id != nullptr) {
    deliver(s, id);
  } else {
    run_predefined_later(s, action);
  }
}

gboolean destroy_menu(gpointer menu) {
  gtk_widget_destroy(GTK_WIDGET(menu));
  g_object_unref(menu);
  return G_SOURCE_REMOVE;
}

// An item's "activate" comes after the menu's "deactivate": the menu goes on a later turn.
void on_deactivate(GtkMenuShell* menu, gpointer /*data*/) { g_idle_add(destroy_menu, menu); }

struct GdkAccel {
  guint key = 0;
  GdkModifierType mods = static_cast<GdkModifierType>(0);
};

std::optional<GdkAccel> gdk_accel(const Accelerator& accel) {
  std::string name = accel.key;
  if (name.size() > 1 && name.front() != 'F' && name != "Left" && name != "Right" && name != "Up" &&
      name != "Down") {
    // Equal, Minus, Comma, Slash, BracketLeft, BracketRight: the key symbols' names.
    name = OwnedText(g_ascii_strdown(name.c_str(), -1)).str();
  }
  const guint key = gdk_keyval_from_name(name.c_str());
  if (key == GDK_KEY_VoidSymbol || key == 0) return std::nullopt;
  guint mods = 0;
  if (accel.ctrl) mods |= GDK_CONTROL_MASK;
  if (accel.shift) mods |= GDK_SHIFT_MASK;
  if (accel.alt) mods |= GDK_MOD1_MASK;
  if (accel.super) mods |= GDK_SUPER_MASK;
  return GdkAccel{key, static_cast<GdkModifierType>(mods)};
}

std::vector<GdkAccel> gdk_accels(const std::string& text) {
  std::vector<GdkAccel> out;
  if (text.empty()) return out;
  for (const Accelerator& accel : menu_accelerators(text)) {
    if (auto gdk = gdk_accel(accel)) out.push_back(*gdk);
  }
  return out;
}

// Shown beside the text, never part of it.
void show_accel(GtkWidget* widget, const MenuItem& item) {
  const std::vector<GdkAccel> accels = gdk_accels(item.accel);
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(widget));
  if (!accels.empty() && label != nullptr && GTK_IS_ACCEL_LABEL(label)) {
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), accels.front().key, accels.front().mods);
  }
}

GtkWidget* build_menu(Shell& s, const std::vector<MenuItem>& items);

GtkWidget* build_item(Shell& s, const MenuItem& item) {
  GtkWidget* widget = nullptr;
  switch (item.kind) {
    case MenuItemKind::kSeparator:
      return gtk_separator_menu_item_new();
    case MenuItemKind::kCheck:
      // Set before any handler is connected: setting the mark emits "activate".
      widget = gtk_check_menu_item_new_with_label(item.text.c_str());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
      break;
    case MenuItemKind::kAction:
      widget = gtk_menu_item_new_with_label(item.text.c_str());
      break;
    case MenuItemKind::kSubmenu:
      widget = gtk_menu_item_new_with_label(item.text.c_str());
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), build_menu(s, item.items));
      return widget;
    case MenuItemKind::kPredefined:
      widget = gtk_menu_item_new_with_label(item.text.c_str());
      g_object_set_data(object(widget), kPredefinedKey,
                        GINT_TO_POINTER(static_cast<int>(item.predefined)));
      show_accel(widget, item);
      connect(widget, "activate", on_predefined_activate, &s);
      return widget;
  }
  gtk_widget_set_sensitive(widget, item.enabled);
  show_accel(widget, item);
  g_object_set_data_full(object(widget), kIdKey, g_strdup(item.id.c_str()), g_free);
  connect(widget, "activate", on_item_activate, &s);
  return widget;
}

GtkWidget* build_menu(Shell& s, const std::vector<MenuItem>& items) {
  GtkWidget* menu = gtk_menu_new();
  for (const MenuItem& item : items) {
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_item(s, item));
  }
  return menu;
}

// The key of an item's application action: its id, or which standard item it is.
std::string action_key(const MenuItem& item) {
  if (item.kind == MenuItemKind::kPredefined) {
    return "standard " + std::to_string(static_cast<int>(item.predefined));
  }
  return "id " + item.id;
}

// The items that get an application action: those with an id, and the standard items whose keys
// are the bar's. A standard item's keys that belong to the focused widget stay shown only.
void collect_items(const std::vector<MenuItem>& items,
                   std::map<std::string, const MenuItem*>& out) {
  for (const MenuItem& item : items) {
    if (item.kind == MenuItemKind::kSubmenu) collect_items(item.items, out);
    const bool with_id =
        (item.kind == MenuItemKind::kAction || item.kind == MenuItemKind::kCheck) &&
        !item.id.empty();
    const bool standard_keys =
        item.kind == MenuItemKind::kPredefined && !item.accel.empty() && !item.keys_to_focus;
    if (with_id || standard_keys) out.emplace(action_key(item), &item);
  }
}

// One application action per item, each with its keys: keys registered once for the whole
// application work in every window, and a key the bar holds never reaches the page. Items the
// new bar no longer has lose their action and keys.
void sync_bar_actions(Shell& s, const Menu& bar) {
  std::map<std::string, const MenuItem*> wanted;
  collect_items(bar.items, wanted);
  const gchar* const no_accels[] = {nullptr};
  for (auto it = s.bar_actions.begin(); it != s.bar_actions.end();) {
    if (wanted.count(it->first) != 0) {
      ++it;
      continue;
    }
    gtk_application_set_accels_for_action(s.app, ("app." + it->second).c_str(), no_accels);
    g_action_map_remove_action(G_ACTION_MAP(s.app), it->second.c_str());
    it = s.bar_actions.erase(it);
  }
  for (const auto& [key, item] : wanted) {
    auto [entry, added] = s.bar_actions.emplace(key, "");
    if (added) {
      entry->second = "menu-" + std::to_string(s.next_id++);
      GSimpleAction* action = g_simple_action_new(entry->second.c_str(), nullptr);
      if (item->kind == MenuItemKind::kPredefined) {
        g_object_set_data(object(action), kPredefinedKey,
                          GINT_TO_POINTER(static_cast<int>(item->predefined)));
      } else {
        g_object_set_data_full(object(action), kIdKey, g_strdup(item->id.c_str()), g_free);
      }
      connect(action, "activate", on_action_activate, &s);
      g_action_map_add_action(G_ACTION_MAP(s.app), G_ACTION(action));
      g_object_unref(action);
    }
    GAction* action = g_action_map_lookup_action(G_ACTION_MAP(s.app), entry->second.c_str());
    // A disabled item's keys go on to the page.
    g_simple_action_set_enabled(G_SIMPLE_ACTION(action), item->enabled);
    std::vector<std::string> names;
    if (!item->keys_to_focus) {
      for (const GdkAccel& accel : gdk_accels(item->accel)) {
        names.push_back(OwnedText(gtk_accelerator_name(accel.key, accel.mods)).str());
      }
    }
    std::vector<const gchar*> accels;
    for (const std::string& name : names) accels.push_back(name.c_str());
    accels.push_back(nullptr);
    gtk_application_set_accels_for_action(s.app, ("app." + entry->second).c_str(), accels.data());
  }
}

void show_menu_bar(Shell& s, WindowRec& w) {
  if (s.bar_widget != nullptr) gtk_widget_destroy(s.bar_widget);
  GtkWidget* bar = gtk_menu_bar_new();
  for (const MenuItem& item : s.bar->items) {
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), build_item(s, item));
  }
  GtkWidget* box = gtk_widget_get_parent(GTK_WIDGET(w.overlay));
  gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
  gtk_widget_show_all(bar);
  s.bar_widget = bar;
  g_object_add_weak_pointer(object(bar), reinterpret_cast<gpointer*>(&s.bar_widget));
}

}  // namespace

bool popup_menu(Shell& s, WindowRec& w, const Menu& model) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
  if (gdk == nullptr) return false;
  GtkWidget* menu = build_menu(s, model.items);
  g_object_ref_sink(menu);
  gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(w.window), nullptr);
  connect(menu, "deactivate", on_deactivate, nullptr);
  gtk_widget_show_all(menu);

  // The page's command comes after the click, key or touch that asked for the menu: that press,
  // kept by its view, is what the menu's grab is granted for.
  if (GdkEvent* press = window_press_event(s, w, false)) {
    gtk_menu_popup_at_pointer(GTK_MENU(menu), press);
    return true;
  }
  GdkRectangle at{0, 0, 1, 1};
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk));
  if (GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr) {
    gdk_window_get_device_position(gdk, pointer, &at.x, &at.y, nullptr);
  }
  gtk_menu_popup_at_rect(GTK_MENU(menu), gdk, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                         nullptr);
  return true;
}

bool set_menu_bar(Shell& s, const std::string& window_label, const Menu& menu) {
  if (s.app == nullptr) return false;
  s.bar_window = window_label;
  s.bar = menu;
  sync_bar_actions(s, menu);
  if (WindowRec* w = find_window(s, window_label)) show_menu_bar(s, *w);
  return true;
}

void attach_menu_bar(Shell& s, WindowRec& w) {
  if (s.bar && w.label == s.bar_window) show_menu_bar(s, w);
}

}  // namespace orvane::gtk

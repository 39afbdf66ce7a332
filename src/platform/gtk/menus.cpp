// Native menus rendered from the program's plain menu model. Texts are plain labels: no markup,
// no mnemonics, since they may carry page text.
#include <memory>
#include <string>

#include "platform/gtk/gobj.h"
#include "platform/gtk/shell.h"

namespace orvane::gtk {
namespace {

constexpr char kIdKey[] = "ov-menu-id";

void on_item_activate(GtkMenuItem* item, gpointer data) {
  auto* s = static_cast<Shell*>(data);
  const auto* id = static_cast<const char*>(g_object_get_data(object(item), kIdKey));
  if (id == nullptr) return;
  later([s, chosen = std::string(id)] {
    std::function<void(const std::string&)> handler;
    {
      std::lock_guard<std::mutex> lock(s->registry_mutex);
      handler = s->menu_handler;
    }
    if (handler) handler(chosen);
  });
}

gboolean destroy_menu(gpointer menu) {
  gtk_widget_destroy(GTK_WIDGET(menu));
  g_object_unref(menu);
  return G_SOURCE_REMOVE;
}

// An item's "activate" comes after the menu's "deactivate": the menu goes on a later turn.
void on_deactivate(GtkMenuShell* menu, gpointer /*data*/) { g_idle_add(destroy_menu, menu); }

GtkWidget* build_menu(Shell& s, const std::vector<MenuItem>& items);

GtkWidget* build_item(Shell& s, const MenuItem& item) {
  GtkWidget* widget = nullptr;
  switch (item.kind) {
    case MenuItemKind::kSeparator:
      return gtk_separator_menu_item_new();
    case MenuItemKind::kCheck:
      widget = gtk_check_menu_item_new_with_label(item.text.c_str());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
      break;
    case MenuItemKind::kAction:
      widget = gtk_menu_item_new_with_label(item.text.c_str());
      break;
    case MenuItemKind::kSubmenu:
      widget = gtk_menu_item_new_with_label(item.text.c_str());
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), build_menu(s, item.items));
      break;
  }
  gtk_widget_set_sensitive(widget, item.enabled);
  if (item.kind != MenuItemKind::kSubmenu) {
    g_object_set_data_full(object(widget), kIdKey, g_strdup(item.id.c_str()), g_free);
    connect(widget, "activate", on_item_activate, &s);
  }
  return widget;
}

GtkWidget* build_menu(Shell& s, const std::vector<MenuItem>& items) {
  GtkWidget* menu = gtk_menu_new();
  for (const MenuItem& item : items) {
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_item(s, item));
  }
  return menu;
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

  // At the pointer: the request comes from a page command, after the click's own event.
  GdkRectangle at{0, 0, 1, 1};
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk));
  if (GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr) {
    gdk_window_get_device_position(gdk, pointer, &at.x, &at.y, nullptr);
  }
  gtk_menu_popup_at_rect(GTK_MENU(menu), gdk, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                         nullptr);
  return true;
}

}  // namespace orvane::gtk

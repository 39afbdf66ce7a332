// Test control for the GUI tests. Compiled only into test builds (CMake option OV_TEST_HOOKS);
// the release binary has neither the control socket nor the failure switch below.
//
// When OV_TEST_CONTROL names a path, the primary instance listens there on a Unix socket, on the
// main loop. Each request is one line of JSON and gets one line of JSON back:
//   {"eval": LABEL, "js": BODY}  runs BODY as the body of an async function in the page world of
//                                the view's main frame; a returned promise is awaited
//                                -> {"ok": true, "value": JSON} or {"ok": false, "error": TEXT}
//   {"views": 1}                 -> {"ok": true, "views": [{label, window, url, frame, parked,
//                                   mapped, focused, bounds (as placed, logical), allocation
//                                   (as laid out, in its window)}, ...]}
//   {"windows": 1}               -> {"ok": true, "windows": [{label, title, width, height, x, y,
//                                   visible, active, maximized, fullscreen, xid}, ...],
//                                   "toplevels": N}
//   {"navigate": LABEL, "url": U} loads U in the view as the program does, with no user's
//                                gesture (scripts run by "eval" count as one) -> {"ok": true}
//   {"menu_bar": 1}              -> {"ok": true, "window": LABEL, "items": [{label, enabled,
//                                   checked (check items), accel (the key shown beside it, as
//                                   "Shift+Ctrl+Z"), items (submenus)}, ...]} as shown
//   {"about": 1}                 -> {"ok": true, "panels": [{title, visible, parent (window
//                                   label), xid, texts: [the texts of its labels on screen]}]}:
//                                   the About panels
//   {"file_choosers": 1}         -> {"ok": true, "choosers": [{title, visible, modal, parent
//                                   (window label), xid, filters: [{name, patterns}], typed
//                                   (the text of the entry with the keyboard, or null)}, ...]}:
//                                   the file choosers on screen, as GTK shows them when the
//                                   desktop has no chooser of its own
//   {"print_dialogs": 1}         -> {"ok": true, "dialogs": [{parent (window label), xid, printer
//                                   (the name of the one chosen, or null), printers (the rows of
//                                   its list: [{name, x, y, width, height}]), buttons}]}: the
//                                   print dialogs shown; `buttons` are the buttons shown in a
//                                   dialog:
//                                   [{label (their labels' texts), x, y, width, height (on the
//                                   screen)}, ...]
//   {"message_dialogs": 1}       -> {"ok": true, "dialogs": [{text, over (the toolkit's type name
//                                   of the window it is a dialog of, or null), xid, buttons}]}:
//                                   the message dialogs shown, as a toolkit dialog asks
//                                   "Replace?" with one
//   {"popups": 1}                -> {"ok": true, "menus": [{items: [...] as in menu_bar}, ...]}:
//                                   the pop-up menus on screen
//   {"colour_choosers": 1}       -> {"ok": true, "choosers": [{parent (window label), xid, select
//                                   and focused (where its Select button and the widget with the
//                                   keyboard are on the screen: x, y, width, height)}]}: the
//                                   colour choosers shown, as the engine opens for a colour field
//   {"calendars": 1}             -> {"ok": true, "calendars": [{x, y, width, height (on the
//                                   screen), year, month (1 to 12), day}]}: the calendars shown
//                                   in the application's windows, as the engine pops one up for
//                                   a date field
//   {"touch": LABEL, "x": X, "y": Y, "hold_ms": N, "pointer": P}
//                                a touch of one finger at (X, Y) in the view that lasts N ms
//                                (default 50): its begin and end events, as a touch screen's come,
//                                queued for the toolkit, which delivers them to the view as its
//                                own; the test display has no touch screen. With P true the touch
//                                drives the pointer too, as the first finger on the screen does
//                                (the toolkit then makes button events of it for a widget that
//                                hands the touch on); else it is a touch alone, as a further
//                                finger is -> {"ok": true} once the touch has ended
// A request's "id", when given, comes back in its answer.
//
// OV_TEST_FAIL_WINDOW=LABEL makes the creation of the window with that label fail, so that the
// tests can see what a failed set-up does.
#ifndef OV_TEST_HOOKS
#error "test_hooks.cpp belongs to test builds only"
#endif

#include <gdk/gdkx.h>
#include <gio/gunixsocketaddress.h>
#include <glib/gstdio.h>

#include <memory>
#include <vector>

#include "platform/gtk/gobj.h"
#include "platform/gtk/shell.h"

namespace orvane::gtk {
namespace {

struct Client {
  Shell* shell = nullptr;
  GSocketConnection* connection = nullptr;
  GDataInputStream* in = nullptr;
  GOutputStream* out = nullptr;
  ~Client() {
    g_clear_object(&in);
    g_clear_object(&connection);
  }
};
using ClientRef = std::shared_ptr<Client>;

// A client kept alive across an asynchronous call.
struct Pending {
  ClientRef client;
  Json id;
};

void answer(const ClientRef& client, const Json& id, Json body) {
  if (!id.is_null()) body["id"] = id;
  std::string line = to_compact(body) + "\n";
  // Local socket, small answers, a test reading at once: a blocking write is good enough.
  g_output_stream_write_all(client->out, line.data(), line.size(), nullptr, nullptr, nullptr);
}

Json fail(const std::string& error) { return Json{{"ok", false}, {"error", error}}; }

Json rect(int x, int y, int width, int height) {
  return Json{{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

void on_eval_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  if (value == nullptr) {
    answer(pending->client, pending->id,
           fail(error != nullptr ? error->message : "evaluation failed"));
    g_clear_error(&error);
    return;
  }
  Json out = nullptr;
  if (!jsc_value_is_undefined(value)) {
    OwnedText text(jsc_value_to_json(value, 0));
    if (text.get() != nullptr) out = parse_json(text.str()).value_or(Json(nullptr));
  }
  g_object_unref(value);
  answer(pending->client, pending->id, Json{{"ok", true}, {"value", out}});
}

void eval_in_view(const ClientRef& client, const Json& request, const Json& id) {
  const Json* label = find_key(request, "eval");
  const Json* body = find_key(request, "js");
  if (label == nullptr || !label->is_string() || body == nullptr || !body->is_string()) {
    answer(client, id, fail("eval needs a view label and a script body"));
    return;
  }
  ViewRec* v = find_view(*client->shell, label->get<std::string>());
  if (v == nullptr) {
    answer(client, id, fail("no view " + label->get<std::string>()));
    return;
  }
  const std::string& script = body->get_ref<const std::string&>();
  webkit_web_view_call_async_javascript_function(
      v->web, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      nullptr, on_eval_done, new Pending{client, id});
}

Json list_views(Shell& s) {
  Json views = Json::array();
  for (const std::string& label : s.view_order) {
    ViewRec* v = find_view(s, label);
    if (v == nullptr) continue;
    GtkWidget* widget = GTK_WIDGET(v->web);
    GtkAllocation area;
    gtk_widget_get_allocation(widget, &area);
    // Where the view is inside its window: an overlay child's own allocation is relative to a
    // window of its own.
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(widget, gtk_widget_get_toplevel(widget), 0, 0, &x, &y);
    const gchar* uri = webkit_web_view_get_uri(v->web);
    views.push_back(Json{
        {"label", v->label},
        {"window", v->window},
        {"url", uri != nullptr ? uri : ""},
        {"frame", v->frame},
        {"parked", v->parked},
        {"mapped", gtk_widget_get_mapped(widget) != FALSE},
        {"focused", gtk_widget_has_focus(widget) != FALSE},
        {"bounds", Json{{"x", v->position.x},
                        {"y", v->position.y},
                        {"width", v->size.width},
                        {"height", v->size.height}}},
        {"allocation", rect(x, y, area.width, area.height)},
    });
  }
  return Json{{"ok", true}, {"views", views}};
}

Json menu_entries(GtkWidget* shell) {
  Json items = Json::array();
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* it = children; it != nullptr; it = it->next) {
    GtkWidget* child = GTK_WIDGET(it->data);
    if (GTK_IS_SEPARATOR_MENU_ITEM(child)) {
      items.push_back("-");
      continue;
    }
    const gchar* label = gtk_menu_item_get_label(GTK_MENU_ITEM(child));
    Json item = {{"label", label != nullptr ? label : ""},
                 {"enabled", gtk_widget_get_sensitive(child) != FALSE}};
    if (GTK_IS_CHECK_MENU_ITEM(child)) {
      item["checked"] = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(child)) != FALSE;
    }
    GtkWidget* text = gtk_bin_get_child(GTK_BIN(child));
    guint key = 0;
    GdkModifierType mods = static_cast<GdkModifierType>(0);
    if (text != nullptr && GTK_IS_ACCEL_LABEL(text)) {
      gtk_accel_label_get_accel(GTK_ACCEL_LABEL(text), &key, &mods);
    }
    if (key != 0) item["accel"] = OwnedText(gtk_accelerator_get_label(key, mods)).str();
    if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(child))) {
      item["items"] = menu_entries(sub);
    }
    items.push_back(std::move(item));
  }
  g_list_free(children);
  return items;
}

Json list_menu_bar(Shell& s) {
  if (s.bar_widget == nullptr) return Json{{"ok", true}, {"window", nullptr}, {"items", nullptr}};
  return Json{{"ok", true}, {"window", s.bar_window}, {"items", menu_entries(s.bar_widget)}};
}

std::uint64_t x_id(GtkWidget* widget) {
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (gdk == nullptr || !GDK_IS_X11_WINDOW(gdk)) return 0;
  return static_cast<std::uint64_t>(gdk_x11_window_get_xid(gdk));
}

std::optional<std::string> window_label(Shell& s, GtkWindow* window) {
  for (auto& [label, w] : s.windows) {
    if (window != nullptr && w->window == window) return label;
  }
  return std::nullopt;
}

Json list_windows(Shell& s) {
  Json windows = Json::array();
  for (auto& [label, w] : s.windows) {
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
    gtk_window_get_size(w->window, &width, &height);
    gtk_window_get_position(w->window, &x, &y);
    const gchar* title = gtk_window_get_title(w->window);
    std::uint64_t id = x_id(GTK_WIDGET(w->window));
    Json xid = id != 0 ? Json(id) : Json(nullptr);
    windows.push_back(Json{
        {"label", label},
        {"title", title != nullptr ? title : ""},
        {"width", width},
        {"height", height},
        {"x", x},
        {"y", y},
        {"visible", gtk_widget_get_visible(GTK_WIDGET(w->window)) != FALSE},
        {"active", gtk_window_is_active(w->window) != FALSE},
        {"maximized", gtk_window_is_maximized(w->window) != FALSE},
        {"fullscreen", w->fullscreen},
        {"xid", xid},
    });
  }
  // Every toplevel of the application, plain page windows included.
  std::size_t toplevels = 0;
  if (s.app != nullptr) toplevels = g_list_length(gtk_application_get_windows(s.app));
  return Json{{"ok", true}, {"windows", windows}, {"toplevels", toplevels}};
}

Json chooser_filters(GtkFileChooser* chooser) {
  Json filters = Json::array();
  GSList* list = gtk_file_chooser_list_filters(chooser);
  for (GSList* at = list; at != nullptr; at = at->next) {
    GtkFileFilter* filter = GTK_FILE_FILTER(at->data);
    const gchar* name = gtk_file_filter_get_name(filter);
    Json patterns = Json::array();
    GVariant* described = gtk_file_filter_to_gvariant(filter);
    GVariantIter* rules = nullptr;
    g_variant_get(described, "(&sa(us))", nullptr, &rules);
    guint32 kind = 0;
    const gchar* rule = nullptr;
    while (g_variant_iter_next(rules, "(u&s)", &kind, &rule)) {
      if (kind == 0) patterns.push_back(std::string(rule));
    }
    g_variant_iter_free(rules);
    g_variant_unref(g_variant_ref_sink(described));
    filters.push_back(Json{{"name", name != nullptr ? name : ""}, {"patterns", patterns}});
  }
  g_slist_free(list);
  return filters;
}

// Where a widget is on the screen; null when it is not shown.
Json screen_rect(GtkWidget* widget) {
  if (widget == nullptr || !gtk_widget_get_mapped(widget)) return nullptr;
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  GdkWindow* gdk = gtk_widget_get_window(top);
  if (gdk == nullptr) return nullptr;
  int x = 0;
  int y = 0;
  int origin_x = 0;
  int origin_y = 0;
  gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y);
  gdk_window_get_origin(gdk, &origin_x, &origin_y);
  return rect(origin_x + x, origin_y + y, gtk_widget_get_allocated_width(widget),
              gtk_widget_get_allocated_height(widget));
}

// The label of the window a dialog belongs to, null for none of ours.
Json parent_label(Shell& s, GtkWindow* dialog) {
  std::optional<std::string> parent = window_label(s, gtk_window_get_transient_for(dialog));
  return parent ? Json(*parent) : Json(nullptr);
}

// The shown toplevel windows of the type `type` (none when the type is not there yet).
std::vector<GtkWindow*> shown_windows_of(GType type) {
  std::vector<GtkWindow*> shown;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* at = toplevels; at != nullptr && type != 0; at = at->next) {
    if (g_type_is_a(G_OBJECT_TYPE(at->data), type) &&
        gtk_widget_get_visible(GTK_WIDGET(at->data))) {
      shown.push_back(GTK_WINDOW(at->data));
    }
  }
  g_list_free(toplevels);
  return shown;
}

Json list_file_choosers(Shell& s) {
  Json choosers = Json::array();
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* at = toplevels; at != nullptr; at = at->next) {
    if (!GTK_IS_FILE_CHOOSER_DIALOG(at->data)) continue;
    GtkWindow* dialog = GTK_WINDOW(at->data);
    const gchar* title = gtk_window_get_title(dialog);
    GtkWidget* focus = gtk_window_get_focus(dialog);
    Json typed = nullptr;
    if (focus != nullptr && GTK_IS_ENTRY(focus)) typed = gtk_entry_get_text(GTK_ENTRY(focus));
    choosers.push_back(Json{
        {"title", title != nullptr ? title : ""},
        {"visible", gtk_widget_get_visible(GTK_WIDGET(dialog)) != FALSE},
        {"modal", gtk_window_get_modal(dialog) != FALSE},
        {"parent", parent_label(s, dialog)},
        {"xid", x_id(GTK_WIDGET(dialog))},
        {"filters", chooser_filters(GTK_FILE_CHOOSER(dialog))},
        {"typed", typed},
    });
  }
  g_list_free(toplevels);
  return Json{{"ok", true}, {"choosers", choosers}};
}

// The texts of the labels shown inside `widget`, in the order of the widget tree.
void shown_texts(GtkWidget* widget, Json& out) {
  if (!gtk_widget_get_mapped(widget)) return;
  if (GTK_IS_LABEL(widget)) out.push_back(std::string(gtk_label_get_text(GTK_LABEL(widget))));
  if (GTK_IS_CONTAINER(widget)) {
    // Internal children too: a dialog's own parts are not in its plain child list.
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) { shown_texts(child, *static_cast<Json*>(data)); },
        &out);
  }
}

// The buttons shown inside `widget`: the text of their labels (joined by spaces) and where they
// are on the screen.
void shown_buttons(GtkWidget* widget, Json& out) {
  if (!gtk_widget_get_mapped(widget)) return;
  if (GTK_IS_BUTTON(widget)) {
    Json texts = Json::array();
    shown_texts(widget, texts);
    std::string label;
    for (const Json& text : texts) label += (label.empty() ? "" : " ") + text.get<std::string>();
    Json entry = screen_rect(widget);
    entry["label"] = label;
    out.push_back(std::move(entry));
    return;
  }
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) { shown_buttons(child, *static_cast<Json*>(data)); },
        &out);
  }
}

// The first tree view shown inside `widget`, or null.
GtkWidget* shown_tree_view(GtkWidget* widget) {
  if (!gtk_widget_get_mapped(widget)) return nullptr;
  if (GTK_IS_TREE_VIEW(widget)) return widget;
  GtkWidget* found = nullptr;
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* at = children; at != nullptr && found == nullptr; at = at->next) {
      found = shown_tree_view(GTK_WIDGET(at->data));
    }
    g_list_free(children);
  }
  return found;
}

// The rows of a print dialog's list of printers: the name in each and where it is on the screen.
Json printer_rows(GtkWidget* dialog) {
  Json rows = Json::array();
  GtkWidget* tree = shown_tree_view(dialog);
  Json where = tree != nullptr ? screen_rect(tree) : Json(nullptr);
  if (where.is_null()) return rows;
  GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(tree));
  GtkTreeIter iter;
  for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more != FALSE;
       more = gtk_tree_model_iter_next(model, &iter)) {
    GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
    GdkRectangle cell;
    gtk_tree_view_get_background_area(GTK_TREE_VIEW(tree), path, nullptr, &cell);
    gtk_tree_path_free(path);
    int x = 0;
    int y = 0;
    gtk_tree_view_convert_bin_window_to_widget_coords(GTK_TREE_VIEW(tree), cell.x, cell.y, &x, &y);
    // The name is the list's second column.
    gchar* name = nullptr;
    gtk_tree_model_get(model, &iter, 1, &name, -1);
    Json row = rect(where["x"].get<int>() + x, where["y"].get<int>() + y, where["width"].get<int>(),
                    cell.height);
    row["name"] = name != nullptr ? name : "";
    g_free(name);
    rows.push_back(std::move(row));
  }
  return rows;
}

// The print dialogs on screen, the toolkit's own: the engine shows one for a page's print().
Json list_print_dialogs(Shell& s) {
  Json dialogs = Json::array();
  for (GtkWindow* dialog : shown_windows_of(g_type_from_name("GtkPrintUnixDialog"))) {
    // The printer's type is in the toolkit's Unix print headers, which we do not build with.
    GObject* printer = nullptr;
    g_object_get(dialog, "selected-printer", &printer, nullptr);
    Json name = nullptr;
    if (printer != nullptr) {
      gchar* text = nullptr;
      g_object_get(printer, "name", &text, nullptr);
      if (text != nullptr) name = text;
      g_free(text);
      g_object_unref(printer);
    }
    Json buttons = Json::array();
    shown_buttons(GTK_WIDGET(dialog), buttons);
    dialogs.push_back(Json{
        {"parent", parent_label(s, dialog)},
        {"xid", x_id(GTK_WIDGET(dialog))},
        {"printer", name},
        {"printers", printer_rows(GTK_WIDGET(dialog))},
        {"buttons", buttons},
    });
  }
  return Json{{"ok", true}, {"dialogs", dialogs}};
}

Json list_message_dialogs() {
  Json dialogs = Json::array();
  for (GtkWindow* dialog : shown_windows_of(GTK_TYPE_MESSAGE_DIALOG)) {
    gchar* text = nullptr;
    g_object_get(dialog, "text", &text, nullptr);
    GtkWindow* over = gtk_window_get_transient_for(dialog);
    Json buttons = Json::array();
    shown_buttons(GTK_WIDGET(dialog), buttons);
    dialogs.push_back(Json{
        {"text", text != nullptr ? text : ""},
        {"over", over != nullptr ? Json(G_OBJECT_TYPE_NAME(over)) : Json(nullptr)},
        {"xid", x_id(GTK_WIDGET(dialog))},
        {"buttons", buttons},
    });
    g_free(text);
  }
  return Json{{"ok", true}, {"dialogs", dialogs}};
}

Json list_about_panels(Shell& s) {
  Json panels = Json::array();
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* at = toplevels; at != nullptr; at = at->next) {
    if (!GTK_IS_ABOUT_DIALOG(at->data)) continue;
    GtkWindow* panel = GTK_WINDOW(at->data);
    const gchar* title = gtk_window_get_title(panel);
    Json texts = Json::array();
    shown_texts(GTK_WIDGET(panel), texts);
    panels.push_back(Json{
        {"title", title != nullptr ? title : ""},
        {"visible", gtk_widget_get_visible(GTK_WIDGET(panel)) != FALSE},
        {"parent", parent_label(s, panel)},
        {"xid", x_id(GTK_WIDGET(panel))},
        {"texts", texts},
    });
  }
  g_list_free(toplevels);
  return Json{{"ok", true}, {"panels", panels}};
}

Json list_popups() {
  Json menus = Json::array();
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* at = toplevels; at != nullptr; at = at->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(at->data));
    if (child == nullptr || !GTK_IS_MENU(child) || !gtk_widget_get_mapped(child)) continue;
    // A menu bar's open menus are its own; only the menus popped up on their own count.
    if (GTK_IS_MENU_ITEM(gtk_menu_get_attach_widget(GTK_MENU(child)))) continue;
    menus.push_back(Json{{"items", menu_entries(child)}});
  }
  g_list_free(toplevels);
  return Json{{"ok", true}, {"menus", menus}};
}

Json list_colour_choosers(Shell& s) {
  Json choosers = Json::array();
  for (GtkWindow* dialog : shown_windows_of(GTK_TYPE_COLOR_CHOOSER_DIALOG)) {
    choosers.push_back(Json{
        {"parent", parent_label(s, dialog)},
        {"xid", x_id(GTK_WIDGET(dialog))},
        {"select",
         screen_rect(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK))},
        {"focused", screen_rect(gtk_window_get_focus(dialog))},
    });
  }
  return Json{{"ok", true}, {"choosers", choosers}};
}

// The mapped calendars inside `widget`, internal children and popovers included.
void find_calendars(GtkWidget* widget, std::vector<GtkWidget*>& out) {
  if (!gtk_widget_get_mapped(widget)) return;
  if (GTK_IS_CALENDAR(widget)) out.push_back(widget);
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) {
          find_calendars(child, *static_cast<std::vector<GtkWidget*>*>(data));
        },
        &out);
  }
}

Json list_calendars() {
  Json calendars = Json::array();
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* at = toplevels; at != nullptr; at = at->next) {
    std::vector<GtkWidget*> found;
    find_calendars(GTK_WIDGET(at->data), found);
    for (GtkWidget* calendar : found) {
      guint year = 0;
      guint month = 0;
      guint day = 0;
      gtk_calendar_get_date(GTK_CALENDAR(calendar), &year, &month, &day);
      Json entry = screen_rect(calendar);
      entry["year"] = year;
      entry["month"] = month + 1;
      entry["day"] = day;
      calendars.push_back(std::move(entry));
    }
  }
  g_list_free(toplevels);
  return Json{{"ok", true}, {"calendars", calendars}};
}

Json navigate_view(Shell& s, const Json& request) {
  const Json* label = find_key(request, "navigate");
  const Json* url = find_key(request, "url");
  if (label == nullptr || !label->is_string() || url == nullptr || !url->is_string()) {
    return fail("navigate needs a view label and an address");
  }
  ViewRec* v = find_view(s, label->get<std::string>());
  if (v == nullptr) return fail("no view " + label->get<std::string>());
  webkit_web_view_load_uri(v->web, url->get_ref<const std::string&>().c_str());
  return Json{{"ok", true}};
}

// One finger on the view, from its begin to its end.
struct Touch {
  ClientRef client;
  Json id;
  std::string label;
  std::uint64_t view_id = 0;
  double x = 0;
  double y = 0;
  guint sequence = 0;
  bool pointer = false;
};

// Queues one event of the touch for the toolkit, with the time the X server has now: what it
// would stamp on the touch screen's event.
void put_touch_event(ViewRec& v, const Touch& touch, GdkEventType type) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(v.web));
  // The top-level window listens to property changes, which the time request waits for.
  GdkWindow* top = gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(v.web)));
  GdkDevice* pointer =
      gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window)));
  GdkEvent* event = gdk_event_new(type);
  event->touch.window = GDK_WINDOW(g_object_ref(window));
  event->touch.time = gdk_x11_get_server_time(top);
  event->touch.x = touch.x;
  event->touch.y = touch.y;
  int root_x = 0;
  int root_y = 0;
  gdk_window_get_root_coords(window, static_cast<int>(touch.x), static_cast<int>(touch.y), &root_x,
                             &root_y);
  event->touch.x_root = root_x;
  event->touch.y_root = root_y;
  event->touch.sequence = static_cast<GdkEventSequence*>(GUINT_TO_POINTER(touch.sequence));
  event->touch.emulating_pointer = touch.pointer ? TRUE : FALSE;
  gdk_event_set_device(event, pointer);
  gdk_event_set_source_device(event, pointer);
  gdk_event_set_screen(event, gdk_window_get_screen(window));
  gdk_event_put(event);
  gdk_event_free(event);
}

gboolean end_touch(gpointer data) {
  std::unique_ptr<Touch> touch(static_cast<Touch*>(data));
  ViewRec* v = find_view(*touch->client->shell, touch->label, touch->view_id);
  if (v == nullptr) {
    answer(touch->client, touch->id, fail("the view closed during the touch"));
    return G_SOURCE_REMOVE;
  }
  put_touch_event(*v, *touch, GDK_TOUCH_END);
  answer(touch->client, touch->id, Json{{"ok", true}});
  return G_SOURCE_REMOVE;
}

void touch_view(const ClientRef& client, const Json& request, const Json& id) {
  const Json* label = find_key(request, "touch");
  const Json* x = find_key(request, "x");
  const Json* y = find_key(request, "y");
  const Json* hold = find_key(request, "hold_ms");
  const Json* pointer = find_key(request, "pointer");
  if (label == nullptr || !label->is_string() || x == nullptr || !x->is_number() || y == nullptr ||
      !y->is_number() || (hold != nullptr && !hold->is_number_unsigned()) ||
      (pointer != nullptr && !pointer->is_boolean())) {
    answer(client, id, fail("touch needs a view label, x and y, and maybe hold_ms and pointer"));
    return;
  }
  ViewRec* v = find_view(*client->shell, label->get<std::string>());
  if (v == nullptr || gtk_widget_get_window(GTK_WIDGET(v->web)) == nullptr) {
    answer(client, id, fail("no view " + label->get<std::string>() + " on screen"));
    return;
  }
  static guint sequences = 0;
  auto touch =
      std::make_unique<Touch>(Touch{client, id, v->label, v->id, x->get<double>(), y->get<double>(),
                                    ++sequences, pointer != nullptr && pointer->get<bool>()});
  put_touch_event(*v, *touch, GDK_TOUCH_BEGIN);
  const guint hold_ms = hold != nullptr ? hold->get<guint>() : 50;
  g_timeout_add(hold_ms, end_touch, touch.release());
}

void handle(const ClientRef& client, const std::string& line) {
  std::optional<Json> request = parse_json(line);
  if (!request || !request->is_object()) {
    answer(client, nullptr, fail("a request is one JSON object per line"));
    return;
  }
  Json id = nullptr;
  if (const Json* given = find_key(*request, "id")) id = *given;
  if (request->contains("eval")) {
    eval_in_view(client, *request, id);
  } else if (request->contains("views")) {
    answer(client, id, list_views(*client->shell));
  } else if (request->contains("windows")) {
    answer(client, id, list_windows(*client->shell));
  } else if (request->contains("navigate")) {
    answer(client, id, navigate_view(*client->shell, *request));
  } else if (request->contains("menu_bar")) {
    answer(client, id, list_menu_bar(*client->shell));
  } else if (request->contains("popups")) {
    answer(client, id, list_popups());
  } else if (request->contains("touch")) {
    touch_view(client, *request, id);
  } else if (request->contains("about")) {
    answer(client, id, list_about_panels(*client->shell));
  } else if (request->contains("file_choosers")) {
    answer(client, id, list_file_choosers(*client->shell));
  } else if (request->contains("print_dialogs")) {
    answer(client, id, list_print_dialogs(*client->shell));
  } else if (request->contains("message_dialogs")) {
    answer(client, id, list_message_dialogs());
  } else if (request->contains("colour_choosers")) {
    answer(client, id, list_colour_choosers(*client->shell));
  } else if (request->contains("calendars")) {
    answer(client, id, list_calendars());
  } else {
    answer(client, id, fail("unknown request"));
  }
}

void read_next(ClientRef client);

void on_line(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ClientRef> client(static_cast<ClientRef*>(data));
  gsize length = 0;
  gchar* text = g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(source), result,
                                                          &length, nullptr);
  if (text == nullptr) return;  // closed, or not UTF-8: the client is dropped
  std::string line(text, length);
  g_free(text);
  handle(*client, line);
  read_next(*client);
}

void read_next(ClientRef client) {
  GDataInputStream* in = client->in;
  g_data_input_stream_read_line_async(in, G_PRIORITY_DEFAULT, nullptr, on_line,
                                      new ClientRef(std::move(client)));
}

gboolean on_incoming(GSocketService* /*service*/, GSocketConnection* connection,
                     GObject* /*source*/, gpointer data) {
  auto client = std::make_shared<Client>();
  client->shell = static_cast<Shell*>(data);
  client->connection = G_SOCKET_CONNECTION(g_object_ref(connection));
  GIOStream* stream = G_IO_STREAM(connection);
  client->in = g_data_input_stream_new(g_io_stream_get_input_stream(stream));
  client->out = g_io_stream_get_output_stream(stream);  // owned by the connection
  read_next(std::move(client));
  return TRUE;
}

}  // namespace

void start_test_control(Shell& s) {
  const char* path = g_getenv("OV_TEST_CONTROL");
  if (path == nullptr || path[0] == '\0') return;
  g_unlink(path);
  GSocketService* service = g_socket_service_new();
  GSocketAddress* address = g_unix_socket_address_new(path);
  GError* error = nullptr;
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                     G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error)) {
    g_warning("test control: cannot listen on %s: %s", path, error->message);
    g_clear_error(&error);
    g_object_unref(address);
    g_object_unref(service);
    return;
  }
  g_object_unref(address);
  connect(service, "incoming", on_incoming, &s);
  g_socket_service_start(service);
  // Lives as long as the process.
}

bool test_refuses_window(const std::string& label) {
  const char* refused = g_getenv("OV_TEST_FAIL_WINDOW");
  return refused != nullptr && label == refused;
}

}  // namespace orvane::gtk

// The user's presses: where each one lands, seen once before GTK handles it, for the press record
// (frame/presses.h) to decide whose it is; the keys held; and the press watch's word on what a
// press in a page leads to.
#include <X11/extensions/XI2.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <array>
#include <iterator>

#include "frame/press_binding.h"
#include "frame/presses.h"
#include "platform/gtk/gobj.h"
#include "platform/gtk/shell.h"

namespace orvane::gtk {
namespace {

// Long before event times wrap around halfway (`later_event_time`), and long after any event
// could come a second time.
constexpr std::uint64_t kComparableMs = std::uint64_t{24} * 3600 * 1000;

bool application_has_keyboard() {
  GList* windows = gtk_window_list_toplevels();
  bool active = false;
  for (GList* it = windows; it != nullptr && !active; it = it->next) {
    active = gtk_window_is_active(GTK_WINDOW(it->data)) != FALSE;
  }
  g_list_free(windows);
  return active;
}

// A window's keyboard going to another of ours reaches us as its loss, then the other's gain:
// the look waits for both.
constexpr guint kKeyboardCheckMs = 250;

gboolean check_keyboard(gpointer data) {
  auto& s = *static_cast<Shell*>(data);
  s.keyboard_check = 0;
  if (!application_has_keyboard()) keyboard_left(s.held_keys);
  return G_SOURCE_REMOVE;
}

// The keyboard came back to a window of ours: the keys down then are the ones held, and no other.
// A key pressed meanwhile in another program's window and still down goes on repeating here. The
// X server tells which keys were down at the change itself, right after it: a key pressed since,
// before this program got round to the change, is a new press.
void take_keys_at_focus(Shell& s) {
  std::optional<std::array<std::uint8_t, 32>> down = std::exchange(s.keys_at_focus, std::nullopt);
  if (!down) {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
    // Not told yet: what is down now is the next best answer.
    char now[32] = {};
    XQueryKeymap(GDK_DISPLAY_XDISPLAY(display), now);
    down.emplace();
    std::copy(std::begin(now), std::end(now), down->begin());
  }
  keyboard_back(s.held_keys, *down);
}

// Asks the X server to tell the keys down whenever the keyboard comes to one of our windows: asked
// as the keyboard leaves, before it can come back.
void ask_keys_at_focus() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  GList* windows = gtk_window_list_toplevels();
  for (GList* it = windows; it != nullptr; it = it->next) {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(it->data));
    if (window == nullptr || !GDK_IS_X11_WINDOW(window)) continue;
    const Window id = GDK_WINDOW_XID(window);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(x, id, &attributes) == 0) continue;
    if ((attributes.your_event_mask & KeymapStateMask) == 0) {
      XSelectInput(x, id, attributes.your_event_mask | KeymapStateMask);
    }
  }
  g_list_free(windows);
}

// Whether the X event is the input extension's word that the keyboard came to a window.
bool is_xi_focus_in(Shell& s, const XEvent& x) {
  if (x.type != GenericEvent || x.xcookie.evtype != XI_FocusIn) return false;
  if (s.xi_opcode < 0) {
    int event = 0;
    int error = 0;
    if (XQueryExtension(x.xcookie.display, "XInputExtension", &s.xi_opcode, &event, &error) == 0) {
      s.xi_opcode = 0;
    }
  }
  return x.xcookie.extension == s.xi_opcode;
}

// The X server's word on the keys down comes with the keyboard's or the pointer's coming to a
// window that asks for it. Only the one that comes with the keyboard is kept, for the focus change
// that GDK delivers later: the pointer crossing one of our windows while the keyboard is elsewhere
// tells of a moment that the keyboard's return may come long after. The server sends it right
// after the core focus event, and so right before the input extension's own.
GdkFilterReturn on_x_event(GdkXEvent* native, GdkEvent* /*event*/, gpointer data) {
  const auto& x = *static_cast<const XEvent*>(native);
  auto& s = *static_cast<Shell*>(data);
  if (x.type == KeymapNotify) {
    std::array<std::uint8_t, 32> keys{};
    std::copy(std::begin(x.xkeymap.key_vector), std::end(x.xkeymap.key_vector), keys.begin());
    if (std::exchange(s.after_core_focus_in, false)) {
      s.keys_at_focus = keys;
    } else {
      s.keymap_just_told = keys;
    }
    return GDK_FILTER_CONTINUE;
  }
  s.after_core_focus_in = x.type == FocusIn;
  std::optional<std::array<std::uint8_t, 32>> told =
      std::exchange(s.keymap_just_told, std::nullopt);
  if (told && is_xi_focus_in(s, x)) s.keys_at_focus = told;
  return GDK_FILTER_CONTINUE;
}

// Follows the keys held, from the display's own key events: a key's release reaches whichever of
// our windows has the keyboard then, not always the view its press went to. Returns whether the
// event is the press of a key, not its auto-repeat.
bool follow_keys(Shell& s, GdkEvent* event) {
  switch (gdk_event_get_event_type(event)) {
    case GDK_KEY_PRESS:
      // The keyboard is back before GDK says so: the window manager may pass it through one of
      // our windows on its way to another, and a key held meanwhile repeats there.
      if (s.held_keys.away) take_keys_at_focus(s);
      return event->key.is_modifier == 0 &&
             key_pressed(s.held_keys, event->key.hardware_keycode, event->key.time);
    case GDK_KEY_RELEASE:
      key_released(s.held_keys, event->key.hardware_keycode, event->key.time);
      return false;
    case GDK_FOCUS_CHANGE:
      if (event->focus_change.in != FALSE) {
        take_keys_at_focus(s);
      } else {
        // What the server told before is older than the keyboard's coming back.
        s.keys_at_focus.reset();
        ask_keys_at_focus();
        if (s.keyboard_check == 0) {
          s.keyboard_check = g_timeout_add(kKeyboardCheckMs, check_keyboard, &s);
        }
      }
      return false;
    default:
      return false;
  }
}

// The web view that `widget` is in, or that the popover it is in points at (a date picker the
// engine draws for its page).
WebKitWebView* web_view_at(GtkWidget* widget) {
  for (GtkWidget* at = widget; at != nullptr;) {
    if (WEBKIT_IS_WEB_VIEW(at)) return WEBKIT_WEB_VIEW(at);
    at = GTK_IS_POPOVER(at) ? gtk_popover_get_relative_to(GTK_POPOVER(at))
                            : gtk_widget_get_parent(at);
  }
  return nullptr;
}

// The press record's number for the web view: one of ours, or a window that a page opened.
std::uint64_t view_number(WebKitWebView* web) {
  if (web == nullptr) return 0;
  if (ViewRec* v = view_of(web)) return v->id;
  return opened_window_id(web);
}

bool is_our_window(Shell& s, GtkWidget* top) {
  return std::ranges::any_of(
      s.windows, [&](const auto& entry) { return GTK_WIDGET(entry.second->window) == top; });
}

// A window that the engine draws for a view's page (the list of a `<select>`, attached to its
// view), or opened for it (a file chooser, a print dialog, a colour chooser), or a dialog of one
// of those (the print dialog's file chooser, its "Replace?").
std::optional<Shell::EngineWindow> engine_window(Shell& s, GtkWidget* top) {
  if (!GTK_IS_WINDOW(top)) return std::nullopt;
  if (GtkWidget* attached = gtk_window_get_attached_to(GTK_WINDOW(top))) {
    if (std::uint64_t view = view_number(web_view_at(attached))) {
      return Shell::EngineWindow{top, view, false};
    }
    return std::nullopt;
  }
  for (GtkWindow* up = GTK_WINDOW(top); up != nullptr; up = gtk_window_get_transient_for(up)) {
    for (const auto& known : s.engine_windows) {
      if (known->window == GTK_WIDGET(up)) return *known;
    }
  }
  return std::nullopt;
}

// A key that chooses an item of our menu bar: the window hands it to the item before the page.
bool is_menu_key(Shell& s, const GdkEventKey& key) {
  if (s.app == nullptr) return false;
  const auto mods =
      static_cast<GdkModifierType>(key.state & gtk_accelerator_get_default_mod_mask());
  OwnedText name(gtk_accelerator_name(gdk_keyval_to_lower(key.keyval), mods));
  gchar** actions = gtk_application_get_actions_for_accel(s.app, name.str().c_str());
  bool enabled = false;
  for (gchar** action = actions; action != nullptr && *action != nullptr && !enabled; ++action) {
    const std::string_view full = *action;
    if (!full.starts_with("app.")) continue;
    enabled = g_action_group_get_action_enabled(G_ACTION_GROUP(s.app),
                                                std::string(full.substr(4)).c_str()) != FALSE;
  }
  g_strfreev(actions);
  return enabled;
}

// Whether a pointer or touch press lands inside the window it is delivered to: a window that
// grabs the pointer (a list, a menu) is told of clicks all over the screen.
bool lands_inside(GtkWidget* top, GdkEvent* event) {
  GdkWindow* window = gtk_widget_get_window(top);
  gdouble x = 0;
  gdouble y = 0;
  if (window == nullptr || !gdk_event_get_root_coords(event, &x, &y)) return false;
  gint left = 0;
  gint top_edge = 0;
  gdk_window_get_origin(window, &left, &top_edge);
  return x >= left && y >= top_edge && x < left + gdk_window_get_width(window) &&
         y < top_edge + gdk_window_get_height(window);
}

// Where the user's new press landed, in the press record's terms. A button or a touch lands where
// it is, also when what the engine draws over the page (its script dialogs) takes it; a key where
// the keyboard is, unless it chooses an item of our menus first.
PressLanding landing_of(Shell& s, GdkEvent* event) {
  GtkWidget* widget = gtk_get_event_widget(event);
  if (widget == nullptr) return {PressPlace::kElsewhere};
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  const bool key = gdk_event_get_event_type(event) == GDK_KEY_PRESS;
  if (!key && !lands_inside(top, event)) return {PressPlace::kElsewhere};
  const bool ours = is_our_window(s, top);
  if (key && ours && is_menu_key(s, event->key)) return {PressPlace::kOurs};
  GtkWidget* at = widget;
  if (key && GTK_IS_WINDOW(top)) {
    at = gtk_window_get_focus(GTK_WINDOW(top));
    if (at == nullptr) at = top;
  }
  WebKitWebView* web = web_view_at(at);
  // A window that a page opened is its view, whatever in it has the keyboard.
  if (web == nullptr && !ours && GTK_IS_BIN(top)) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(top));
    if (child != nullptr && WEBKIT_IS_WEB_VIEW(child)) web = WEBKIT_WEB_VIEW(child);
  }
  if (std::uint64_t view = view_number(web)) return {PressPlace::kView, view};
  if (ours) return {PressPlace::kOurs};
  if (std::optional<Shell::EngineWindow> engine = engine_window(s, top)) {
    return {PressPlace::kEngineWindow, engine->view, engine->print};
  }
  return {PressPlace::kOurs};  // our own menus and dialogs
}

// A new press of the user's, in any window of the application: recorded once, for its owner.
void count_press(Shell& s, GdkEvent* event, bool key_pressed) {
  const GdkEventType type = gdk_event_get_event_type(event);
  const bool pointer = type == GDK_BUTTON_PRESS || type == GDK_TOUCH_BEGIN;
  if (!pointer && !key_pressed) return;
  const guint32 time = gdk_event_get_time(event);
  if (time == GDK_CURRENT_TIME) return;  // made by a program
  s.input_time = time;
  // A touch that drives the pointer brings the button press made of it, with the touch's time.
  const std::uint64_t now = steady_clock_ms();
  if (s.press_event && now - s.presses.newest->input.at_ms < kComparableMs &&
      !later_event_time(time, s.press_event->time)) {
    return;
  }
  const PressLanding landing = landing_of(s, event);
  press_landed(s.presses, landing, now);
  const bool held = landing.place == PressPlace::kView &&
                    (type == GDK_TOUCH_BEGIN || event->button.button == GDK_BUTTON_PRIMARY);
  s.press_event = Shell::PressEvent{
      time, std::shared_ptr<GdkEvent>(gdk_event_copy(event), gdk_event_free), held};
}

// The primary button or the touch of the newest press is up again, wherever it is released.
void follow_release(Shell& s, GdkEvent* event) {
  if (!s.press_event || !s.press_event->held) return;
  const GdkEvent* press = s.press_event->event.get();
  switch (gdk_event_get_event_type(event)) {
    case GDK_BUTTON_RELEASE:
      if (press->type == GDK_BUTTON_PRESS && event->button.button == GDK_BUTTON_PRIMARY) {
        s.press_event->held = false;
      }
      break;
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL:
      if (press->type == GDK_TOUCH_BEGIN && press->touch.sequence == event->touch.sequence) {
        s.press_event->held = false;
      }
      break;
    default:
      break;
  }
}

// Every event of the display passes here on its way to GTK, once.
void on_any_event(GdkEvent* event, gpointer data) {
  auto& s = *static_cast<Shell*>(data);
  count_press(s, event, follow_keys(s, event));
  follow_release(s, event);
  gtk_main_do_event(event);
}

// The press watch's word on what the user pressed: it comes from the document after the engine
// has had the press. The engine runs the pages of a window that a page opened with their
// opener's scripts: a press given in such a window is reported here too, and is that window's.
void on_press_message(WebKitUserContentManager* /*manager*/, WebKitJavascriptResult* result,
                      gpointer data) {
  auto& v = *static_cast<ViewRec*>(data);
  Shell& s = *v.shell;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  std::string text;
  if (jsc_value_is_string(value)) text = OwnedText(jsc_value_to_string(value)).str();
  const std::uint64_t owner = s.presses.newest ? s.presses.newest->owner : 0;
  PressBinding* binding = &v.binding;
  if (owner != 0 && owner != v.id) {
    if (PressBinding* opened = opened_window_binding(s, owner)) binding = opened;
  }
  const std::uint64_t for_view = binding == &v.binding ? v.id : owner;
  press_reported(*binding, text, press_of(s.presses, for_view), steady_clock_ms());
}

// The engine made the window it was asked for by now: the new toplevel windows since `before`
// that are none of ours and are dialogs of the view's window.
struct PendingEngineWindow {
  Shell* shell;
  std::string label;
  std::uint64_t view;
  bool print;
  std::vector<GtkWidget*> before;
  int looks = 0;
};

constexpr int kEngineWindowLooks = 40;
constexpr guint kEngineWindowLookMs = 25;

gboolean find_engine_window(gpointer data) {
  auto* pending = static_cast<PendingEngineWindow*>(data);
  Shell& s = *pending->shell;
  ViewRec* v = find_view(s, pending->label, pending->view);
  WindowRec* w = v != nullptr ? find_window(s, v->window) : nullptr;
  bool found = false;
  if (w != nullptr) {
    GList* windows = gtk_window_list_toplevels();
    for (GList* it = windows; it != nullptr; it = it->next) {
      auto* top = GTK_WIDGET(it->data);
      if (std::ranges::find(pending->before, top) != pending->before.end()) continue;
      if (gtk_window_get_transient_for(GTK_WINDOW(top)) != w->window) continue;
      // Our own windows and menus are never the engine's.
      if (is_our_window(s, top) || gtk_window_get_attached_to(GTK_WINDOW(top)) != nullptr) continue;
      auto known = std::make_unique<Shell::EngineWindow>(
          Shell::EngineWindow{top, pending->view, pending->print});
      g_object_add_weak_pointer(object(top), reinterpret_cast<gpointer*>(&known->window));
      s.engine_windows.push_back(std::move(known));
      found = true;
    }
    g_list_free(windows);
  }
  if (found || w == nullptr || ++pending->looks >= kEngineWindowLooks) {
    delete pending;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

void watch_user_input(Shell& s) {
  gdk_event_handler_set(on_any_event, &s, nullptr);
  gdk_window_add_filter(nullptr, on_x_event, &s);
}

void connect_press_watch(ViewRec& v) {
  PressWatch watch;
  {
    std::lock_guard<std::mutex> lock(v.shell->registry_mutex);
    watch = v.shell->press_watch;
  }
  if (watch.script.empty()) return;
  std::vector<const gchar*> documents;
  for (const std::string& pattern : watch.documents) documents.push_back(pattern.c_str());
  documents.push_back(nullptr);
  WebKitUserScript* script = webkit_user_script_new_for_world(
      watch.script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, watch.world.c_str(), documents.data(), nullptr);
  webkit_user_content_manager_add_script(v.content, script);
  webkit_user_script_unref(script);
  std::string signal = "script-message-received::" + watch.handler_name;
  connect(v.content, signal.c_str(), on_press_message, &v);
  webkit_user_content_manager_register_script_message_handler_in_world(
      v.content, watch.handler_name.c_str(), watch.world.c_str());
}

void forget_input(Shell& s, std::uint64_t view) {
  view_document_gone(s.presses, view);
  // What its press asked of the document before is done: no menu, no window drag.
  if (s.press_event && (!s.presses.newest || s.presses.newest->owner == 0)) {
    s.press_event->held = false;
  }
  std::erase_if(s.engine_windows, [&](const auto& known) {
    if (known->view != view && known->window != nullptr) return false;
    if (known->window != nullptr) {
      g_object_remove_weak_pointer(object(known->window),
                                   reinterpret_cast<gpointer*>(&known->window));
    }
    return true;
  });
}

GdkEvent* window_press_event(Shell& s, const WindowRec& w, bool held) {
  if (!s.press_event || !s.presses.newest || (held && !s.press_event->held)) return nullptr;
  const std::uint64_t owner = s.presses.newest->owner;
  for (const auto& [label, v] : s.views) {
    if (v->id == owner && v->window == w.label) return s.press_event->event.get();
  }
  return nullptr;
}

void engine_window_opened(ViewRec& v, bool print) {
  auto* pending = new PendingEngineWindow{v.shell, v.label, v.id, print, {}, 0};
  GList* windows = gtk_window_list_toplevels();
  for (GList* it = windows; it != nullptr; it = it->next) {
    pending->before.push_back(GTK_WIDGET(it->data));
  }
  g_list_free(windows);
  // The engine makes it once the signal that asks returns, or in a loop of its own (a print
  // dialog's) that runs this too.
  g_timeout_add(kEngineWindowLookMs, find_engine_window, pending);
}

}  // namespace orvane::gtk

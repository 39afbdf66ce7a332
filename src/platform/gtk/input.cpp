// The user's presses: in the views, from the views' own input events, which events are new
// presses and which press a view's document may still act on; in any window, the time of the
// newest and the keys held; and the press watch's word on what a press in a page leads to.
#include <gdk/gdkx.h>

#include <algorithm>
#include <array>
#include <iterator>

#include "frame/press_binding.h"
#include "platform/gtk/gobj.h"
#include "platform/gtk/shell.h"

namespace orvane::gtk {
namespace {

// The toolkit's event times are 32-bit milliseconds that wrap around: two times compare only
// within half of that range.
bool newer(guint32 time, guint32 than) { return static_cast<gint32>(time - than) > 0; }
// Long before that, and long after any event could come a second time.
constexpr std::uint64_t kComparableMs = std::uint64_t{24} * 3600 * 1000;

// The press the event is, when it is the application's newest press and no view took it yet.
// WebKit hands a key that the page left unhandled back to the toolkit, which delivers it once
// more, to whichever view has the keyboard then; the event keeps its own time.
bool newest_untaken(Shell& s, guint32 time) {
  if (!s.newest_press || s.newest_press->taken || s.newest_press->time != time) return false;
  s.newest_press->taken = true;
  return true;
}

void count_press(ViewRec& v, GdkEvent* event, bool held, bool in_print_dialog = false) {
  if (v.input != nullptr) gdk_event_free(v.input);
  v.input = gdk_event_copy(event);
  v.input_serial = v.shell->newest_press->serial;
  v.input_ms = v.shell->newest_press->at_ms;
  v.button_held = held;
  v.input_in_print_dialog = in_print_dialog;
}

gboolean on_button_release(GtkWidget* /*widget*/, GdkEventButton* event, gpointer data) {
  auto& v = *static_cast<ViewRec*>(data);
  if (event->button == GDK_BUTTON_PRIMARY && v.input != nullptr &&
      v.input->type == GDK_BUTTON_PRESS) {
    v.button_held = false;
  }
  return FALSE;
}

gboolean on_key_press(GtkWidget* /*widget*/, GdkEventKey* event, gpointer data) {
  auto& v = *static_cast<ViewRec*>(data);
  if (event->is_modifier != 0) return FALSE;
  if (newest_untaken(*v.shell, event->time)) {
    count_press(v, reinterpret_cast<GdkEvent*>(event), false);
  }
  return FALSE;
}

// A touch that begins on the view is one press (`give_to_owner`), held until that touch ends.
gboolean on_touch(GtkWidget* /*widget*/, GdkEventTouch* event, gpointer data) {
  auto& v = *static_cast<ViewRec*>(data);
  if (event->type == GDK_TOUCH_END || event->type == GDK_TOUCH_CANCEL) {
    if (v.input != nullptr && v.input->type == GDK_TOUCH_BEGIN &&
        gdk_event_get_event_sequence(v.input) == event->sequence) {
      v.button_held = false;
    }
  }
  return FALSE;
}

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
  if (!application_has_keyboard()) s.keys_down.clear();
  return G_SOURCE_REMOVE;
}

// A key found down when the keyboard came back: held since before, whatever time its next
// event has.
constexpr guint32 kHeldBefore = 0;

// The keyboard came back to a window of ours: the keys down then are the ones held, and no other.
// A key pressed meanwhile in another program's window and still down goes on repeating here. The
// X server tells which keys were down at the change itself, right after it: a key pressed since,
// before this program got round to the change, is a new press.
void take_keys_at_focus(Shell& s) {
  std::optional<std::array<unsigned char, 32>> down = std::exchange(s.keys_at_focus, std::nullopt);
  if (!down) {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
    // Not told yet: what is down now is the next best answer.
    char now[32] = {};
    XQueryKeymap(GDK_DISPLAY_XDISPLAY(display), now);
    down.emplace();
    std::copy(std::begin(now), std::end(now), down->begin());
  }
  std::map<guint16, guint32> held;
  for (guint16 code = 0; code < 256; ++code) {
    if (((*down)[code / 8] & (1U << (code % 8))) == 0) continue;
    auto known = s.keys_down.find(code);
    held.emplace(code, known != s.keys_down.end() ? known->second : kHeldBefore);
  }
  s.keys_down = std::move(held);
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

// The X server's word on the keys down, sent right after the keyboard or the pointer comes to a
// window that asks for it: kept for the focus change, which GDK delivers later.
GdkFilterReturn on_x_event(GdkXEvent* native, GdkEvent* /*event*/, gpointer data) {
  const auto* x = static_cast<const XEvent*>(native);
  if (x->type == KeymapNotify) {
    auto& s = *static_cast<Shell*>(data);
    s.keys_at_focus.emplace();
    std::copy(std::begin(x->xkeymap.key_vector), std::end(x->xkeymap.key_vector),
              s.keys_at_focus->begin());
  }
  return GDK_FILTER_CONTINUE;
}

// The keys held, from the display's own key events: a key's release reaches whichever of our
// windows has the keyboard then, not always the view its press went to. Returns whether the
// event is the press of a key, not its auto-repeat.
bool follow_keys(Shell& s, GdkEvent* event) {
  switch (gdk_event_get_event_type(event)) {
    case GDK_KEY_PRESS: {
      const GdkEventKey& key = event->key;
      return key.is_modifier == 0 && key.time != kHeldBefore &&
             s.keys_down.try_emplace(key.hardware_keycode, key.time).second;
    }
    case GDK_KEY_RELEASE: {
      auto held = s.keys_down.find(event->key.hardware_keycode);
      if (held != s.keys_down.end() &&
          (held->second == kHeldBefore || !newer(held->second, event->key.time))) {
        s.keys_down.erase(held);
      }
      return false;
    }
    case GDK_FOCUS_CHANGE:
      if (event->focus_change.in != FALSE) {
        take_keys_at_focus(s);
      } else {
        // What the server told before is older than the keyboard's coming back: it also tells
        // the keys down each time the pointer enters one of our windows.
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

// Counts the event if it is a new press of the user's, in any window of the application: the
// newest one, which a view takes when the event reaches it.
void count_newest(Shell& s, GdkEvent* event, bool key_pressed) {
  const GdkEventType type = gdk_event_get_event_type(event);
  const bool press = type == GDK_BUTTON_PRESS || type == GDK_TOUCH_BEGIN || key_pressed;
  const guint32 time = gdk_event_get_time(event);
  if (!press || time == GDK_CURRENT_TIME) return;  // none, or made by a program
  s.input_time = time;
  // A touch that drives the pointer brings the button press made of it, with the touch's time.
  const std::uint64_t now = steady_clock_ms();
  if (s.newest_press && now - s.newest_press->at_ms < kComparableMs &&
      !newer(time, s.newest_press->time)) {
    return;
  }
  s.newest_press = Shell::Press{time, ++s.input_serials, now, false,
                                std::shared_ptr<GdkEvent>(gdk_event_copy(event), gdk_event_free)};
}

bool is_print_dialog(GtkWidget* top) {
  const GType dialog = g_type_from_name("GtkPrintUnixDialog");
  return dialog != 0 && g_type_is_a(G_OBJECT_TYPE(top), dialog);
}

bool is_our_window(Shell& s, GtkWidget* top) {
  for (const auto& [label, w] : s.windows) {
    if (GTK_WIDGET(w->window) == top) return true;
  }
  return false;
}

// The view whose page the engine opened the window `top` for: a list drawn for a view, or a
// dialog of the engine's over the window of the view it was opened for.
ViewRec* engine_window_view(Shell& s, GtkWidget* top) {
  if (!GTK_IS_WINDOW(top)) return nullptr;
  if (GtkWidget* attached = gtk_window_get_attached_to(GTK_WINDOW(top))) {
    GtkWidget* web = gtk_widget_get_ancestor(attached, WEBKIT_TYPE_WEB_VIEW);
    if (web != nullptr) return view_of(WEBKIT_WEB_VIEW(web));
  }
  if (!s.engine_window_owner) return nullptr;
  ViewRec* v = find_view(s, s.engine_window_owner->label, s.engine_window_owner->id);
  WindowRec* w = v != nullptr ? find_window(s, v->window) : nullptr;
  if (w == nullptr) return nullptr;
  for (GtkWindow* up = gtk_window_get_transient_for(GTK_WINDOW(top)); up != nullptr;
       up = gtk_window_get_transient_for(up)) {
    if (up == w->window) return v;
  }
  return nullptr;
}

// The user's newest press, seen before GTK delivers it (the user's own, which no page can make):
// the view it is given for. A button or a touch is the view's it lands in, also when what the
// engine draws over the page (its script dialogs) takes it; a key is the view's that has the
// keyboard when it sees it (`on_key_press`), as the engine may hand it back to the toolkit. The
// engine's own windows for a page (a list, a file chooser, a print dialog) and a window that a
// page opened are no view of ours. A press in one of our windows ends the engine's windows'
// claim: they are gone by then, or the user has turned elsewhere.
void give_to_owner(Shell& s, GdkEvent* event) {
  GtkWidget* widget = gtk_get_event_widget(event);
  if (widget == nullptr) return;
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  const GdkEventType type = gdk_event_get_event_type(event);
  const bool key = type == GDK_KEY_PRESS;
  if (is_our_window(s, top)) {
    s.engine_window_owner.reset();
    if (key) return;  // the view with the keyboard sees it, unless a key of our menus takes it
    GtkWidget* web = gtk_widget_get_ancestor(widget, WEBKIT_TYPE_WEB_VIEW);
    ViewRec* v = web != nullptr ? view_of(WEBKIT_WEB_VIEW(web)) : nullptr;
    if (v != nullptr && newest_untaken(s, gdk_event_get_time(event))) {
      count_press(*v, event, type == GDK_TOUCH_BEGIN || event->button.button == GDK_BUTTON_PRIMARY);
    }
    return;
  }
  // A key goes to the window's focus; the pointer to what it is on.
  GtkWidget* at = widget;
  if (key && GTK_IS_WINDOW(top)) {
    at = gtk_window_get_focus(GTK_WINDOW(top));
    if (at == nullptr) at = top;
  }
  GtkWidget* web = gtk_widget_get_ancestor(at, WEBKIT_TYPE_WEB_VIEW);
  if (web == nullptr && GTK_IS_BIN(top)) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(top));
    if (child != nullptr && WEBKIT_IS_WEB_VIEW(child)) web = child;
  }
  if (web != nullptr && take_press_for_popup(s, WEBKIT_WEB_VIEW(web))) return;
  ViewRec* v = engine_window_view(s, top);
  if (v != nullptr && newest_untaken(s, gdk_event_get_time(event))) {
    count_press(*v, event, !key, is_print_dialog(top));
  }
}

// Every event of the display passes here on its way to GTK, once.
void on_any_event(GdkEvent* event, gpointer data) {
  auto& s = *static_cast<Shell*>(data);
  const bool key_pressed = follow_keys(s, event);
  const std::uint64_t before = s.input_serials;
  count_newest(s, event, key_pressed);
  if (s.input_serials != before) give_to_owner(s, event);
  gtk_main_do_event(event);
}

// The press watch's word on what the user pressed: it comes from the document after the engine
// has had the press, which the view holds by then. The engine runs the pages of a window that a
// page opened with their opener's scripts: a press given in such a window is reported here too.
void on_press_message(WebKitUserContentManager* /*manager*/, WebKitJavascriptResult* result,
                      gpointer data) {
  auto& v = *static_cast<ViewRec*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  std::string text;
  if (jsc_value_is_string(value)) text = OwnedText(jsc_value_to_string(value)).str();
  std::optional<UserInput> press = newest_input(v);
  if (!press && popup_press_reported(*v.shell, text)) return;
  press_reported(v.binding, text, press, steady_clock_ms());
}

}  // namespace

void watch_user_input(Shell& s) {
  gdk_event_handler_set(on_any_event, &s, nullptr);
  gdk_window_add_filter(nullptr, on_x_event, &s);
}

void connect_input(ViewRec& v) {
  connect(v.web, "button-release-event", on_button_release, &v);
  connect(v.web, "key-press-event", on_key_press, &v);
  connect(v.web, "touch-event", on_touch, &v);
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

void forget_input(ViewRec& v) {
  // What its press asked of the document before is done; the new document asks for nothing with
  // it: no target, no menu, no window drag.
  g_clear_pointer(&v.input, gdk_event_free);
  v.input_serial = 0;
  v.input_ms = 0;
  v.button_held = false;
  v.input_in_print_dialog = false;
}

std::optional<UserInput> newest_input(const ViewRec& v) {
  const auto& newest = v.shell->newest_press;
  if (v.input == nullptr || !newest || v.input_serial != newest->serial) return std::nullopt;
  return UserInput{v.input_serial, v.input_ms, v.input_in_print_dialog};
}

void engine_window_opened(ViewRec& v) {
  v.shell->engine_window_owner = Shell::EngineWindowOwner{v.label, v.id};
}

bool give_newest_press(Shell& s, ViewRec& v) {
  if (!s.newest_press || !s.newest_press->event) return false;
  s.newest_press->taken = true;
  if (v.input != nullptr) gdk_event_free(v.input);
  v.input = gdk_event_copy(s.newest_press->event.get());
  v.input_serial = s.newest_press->serial;
  v.input_ms = s.newest_press->at_ms;
  v.button_held = false;
  v.input_in_print_dialog = false;
  return true;
}

ViewRec* last_input_view(Shell& s, const WindowRec& w) {
  ViewRec* newest = nullptr;
  for (auto& [label, v] : s.views) {
    if (v->window != w.label || v->input == nullptr) continue;
    if (newest == nullptr || v->input_serial > newest->input_serial) newest = v.get();
  }
  return newest;
}

}  // namespace orvane::gtk

// The user's presses: in the views, from the views' own input events, which events are new
// presses and which press a view's document may still act on; in any window, the time of the
// newest.
#include "platform/gtk/gobj.h"
#include "platform/gtk/shell.h"

namespace orvane::gtk {
namespace {

// The toolkit's event times are 32-bit milliseconds that wrap around: two times compare only
// within half of that range.
bool newer(guint32 time, guint32 than) { return static_cast<gint32>(time - than) > 0; }
// Long before that, and long after any event could come a second time.
constexpr gint64 kSeenForUs = gint64{24} * 3600 * 1000 * 1000;

// Whether the event is one no view has seen yet. WebKit hands a key that the page left unhandled
// back to the toolkit, which delivers it once more, to whichever view has the keyboard then; the
// event keeps its own time, never newer than the newest seen.
bool unseen(Shell& s, guint32 time) {
  if (time == GDK_CURRENT_TIME) return false;  // made by a program, not by the input devices
  const gint64 now = g_get_monotonic_time();
  if (s.newest_press && now - s.newest_press->came_us < kSeenForUs &&
      !newer(time, s.newest_press->time)) {
    return false;
  }
  s.newest_press = Shell::SeenPress{time, now};
  return true;
}

void count_press(ViewRec& v, GdkEvent* event, bool held) {
  if (v.input != nullptr) gdk_event_free(v.input);
  v.input = gdk_event_copy(event);
  v.input_serial = ++v.shell->input_serials;
  v.input_ms = wall_clock_ms();
  v.button_held = held;
}

// Seen before the engine takes the event: the user's own presses, which no page can make.
gboolean on_button_press(GtkWidget* /*widget*/, GdkEventButton* event, gpointer data) {
  auto& v = *static_cast<ViewRec*>(data);
  if (event->type != GDK_BUTTON_PRESS) return FALSE;  // the double- and triple-click extras
  if (!unseen(*v.shell, event->time)) return FALSE;
  count_press(v, reinterpret_cast<GdkEvent*>(event), event->button == GDK_BUTTON_PRIMARY);
  return FALSE;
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
  if (event->is_modifier != 0 || !unseen(*v.shell, event->time)) return FALSE;
  // A key held down repeats its press with no release in between: still the one press.
  auto [key, pressed] = v.keys_down.try_emplace(event->hardware_keycode, event->time);
  if (pressed) count_press(v, reinterpret_cast<GdkEvent*>(event), false);
  return FALSE;
}

gboolean on_key_release(GtkWidget* /*widget*/, GdkEventKey* event, gpointer data) {
  auto& v = *static_cast<ViewRec*>(data);
  auto key = v.keys_down.find(event->hardware_keycode);
  // A release handed back late belongs to an earlier press than the key's current one.
  if (key != v.keys_down.end() && !newer(key->second, event->time)) v.keys_down.erase(key);
  return FALSE;
}

// The releases of keys held while the view loses the keyboard go elsewhere.
gboolean on_focus_out(GtkWidget* /*widget*/, GdkEventFocus* /*event*/, gpointer data) {
  static_cast<ViewRec*>(data)->keys_down.clear();
  return FALSE;
}

// The engine takes touches itself: a touch that does not drive the pointer brings the view no
// button press at all, and one that does brings the toolkit's button press made of it, with the
// touch's own time. A touch that begins on the view is one press, held until that touch ends.
gboolean on_touch(GtkWidget* /*widget*/, GdkEventTouch* event, gpointer data) {
  auto& v = *static_cast<ViewRec*>(data);
  auto* any = reinterpret_cast<GdkEvent*>(event);
  if (event->type == GDK_TOUCH_BEGIN) {
    if (unseen(*v.shell, event->time)) count_press(v, any, true);
  } else if (event->type == GDK_TOUCH_END || event->type == GDK_TOUCH_CANCEL) {
    if (v.input != nullptr && v.input->type == GDK_TOUCH_BEGIN &&
        gdk_event_get_event_sequence(v.input) == event->sequence) {
      v.button_held = false;
    }
  }
  return FALSE;
}

// Every event of the display passes here on its way to GTK.
void on_any_event(GdkEvent* event, gpointer data) {
  GdkEventType type = gdk_event_get_event_type(event);
  if (type == GDK_KEY_PRESS || type == GDK_BUTTON_PRESS || type == GDK_TOUCH_BEGIN) {
    guint32 time = gdk_event_get_time(event);
    if (time != GDK_CURRENT_TIME) static_cast<Shell*>(data)->input_time = time;
  }
  gtk_main_do_event(event);
}

}  // namespace

void watch_user_input(Shell& s) { gdk_event_handler_set(on_any_event, &s, nullptr); }

void connect_input(ViewRec& v) {
  connect(v.web, "button-press-event", on_button_press, &v);
  connect(v.web, "button-release-event", on_button_release, &v);
  connect(v.web, "key-press-event", on_key_press, &v);
  connect(v.web, "key-release-event", on_key_release, &v);
  connect(v.web, "focus-out-event", on_focus_out, &v);
  connect(v.web, "touch-event", on_touch, &v);
}

void forget_input(ViewRec& v) {
  // What its press asked of the document before is done; the new document asks for nothing with
  // it: no target, no menu, no window drag.
  g_clear_pointer(&v.input, gdk_event_free);
  v.input_serial = 0;
  v.input_ms = 0;
  v.button_held = false;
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

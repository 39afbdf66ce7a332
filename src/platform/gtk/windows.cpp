// Top-level windows: creation from a WindowSpec, their events, moves and maximising.
#include <algorithm>
#include <cmath>

#include "platform/gtk/gobj.h"
#include "platform/gtk/shell.h"

namespace orvane::gtk {
namespace {

int whole(double logical) { return static_cast<int>(std::lround(logical)); }

// Queues an event for the program. The handler is looked up when the event is delivered, so one
// set in between still hears it; if the window is gone by then (its destroyed event excepted,
// see on_destroy), the event is dropped.
void queue_event(WindowRec& w, WindowEventKind kind) {
  later([s = w.shell, label = w.label, id = w.id, kind] {
    WindowRec* now = find_window(*s, label);
    if (now == nullptr || now->id != id || !now->handler) return;
    auto handler = now->handler;  // the handler may replace itself or close the window
    handler(WindowEvent{label, kind});
  });
}

Geometry current_geometry(WindowRec& w) {
  Geometry g;
  gtk_window_get_size(w.window, &g.width, &g.height);
  gtk_window_get_position(w.window, &g.x, &g.y);
  return g;
}

// Runs once per burst of configure events: compares with what the program was last told.
void check_geometry(Shell* s, std::string label, std::uint64_t id) {
  WindowRec* w = find_window(*s, label);
  if (w == nullptr || w->id != id) return;
  w->geometry_check_pending = false;
  Geometry now = current_geometry(*w);
  Geometry room;
  view_room(*w, room.width, room.height);
  // The room of the views shrinks too when a menu bar comes, in a window of the same size.
  bool resized = now.width != w->reported.width || now.height != w->reported.height ||
                 room.width != w->reported_room.width || room.height != w->reported_room.height;
  bool moved = now.x != w->reported.x || now.y != w->reported.y;
  w->reported = now;
  w->reported_room = room;
  if (!w->maximized && !w->fullscreen) w->normal = now;
  note_window_state(*s, *w);
  // Already on the main loop: delivered here, and the handler may close the window.
  auto handler = w->handler;
  if (resized && handler) handler(WindowEvent{label, WindowEventKind::kResized});
  if (moved && handler) handler(WindowEvent{label, WindowEventKind::kMoved});
}

void schedule_geometry_check(WindowRec& w) {
  if (w.geometry_check_pending) return;
  w.geometry_check_pending = true;
  later([s = w.shell, label = w.label, id = w.id] { check_geometry(s, label, id); });
}

gboolean on_configure(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer data) {
  schedule_geometry_check(*static_cast<WindowRec*>(data));
  return FALSE;
}

void on_size_allocate(GtkWidget* /*widget*/, GdkRectangle* /*area*/, gpointer data) {
  schedule_geometry_check(*static_cast<WindowRec*>(data));
}

gboolean on_window_state(GtkWidget* /*widget*/, GdkEventWindowState* event, gpointer data) {
  auto& w = *static_cast<WindowRec*>(data);
  w.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  w.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  note_window_state(*w.shell, w);
  return FALSE;
}

void on_scale(GObject* /*window*/, GParamSpec* /*spec*/, gpointer data) {
  queue_event(*static_cast<WindowRec*>(data), WindowEventKind::kScaleChanged);
}

void on_active(GObject* /*window*/, GParamSpec* /*spec*/, gpointer data) {
  auto& w = *static_cast<WindowRec*>(data);
  bool active = gtk_window_is_active(w.window);
  queue_event(w, active ? WindowEventKind::kFocusGained : WindowEventKind::kFocusLost);
}

void on_visible(GObject* /*window*/, GParamSpec* /*spec*/, gpointer data) {
  auto& w = *static_cast<WindowRec*>(data);
  note_window_state(*w.shell, w);
}

gboolean on_delete(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer data) {
  auto& w = *static_cast<WindowRec*>(data);
  // Kept as it looked before closing, not as hidden by the teardown.
  forget_window_state_tracking(*w.shell, w);
  queue_event(w, WindowEventKind::kCloseRequested);
  return FALSE;  // the window closes
}

void on_destroy(GtkWidget* /*widget*/, gpointer data) {
  auto& w = *static_cast<WindowRec*>(data);
  Shell& s = *w.shell;
  forget_window_state_tracking(s, w);
  auto handler = std::move(w.handler);
  std::string label = w.label;
  g_signal_handlers_disconnect_by_data(w.window, &w);
  g_signal_handlers_disconnect_by_data(w.overlay, &w);
  s.windows.erase(label);  // `w` is gone from here on
  Shell* shell = &s;
  later([shell, handler, label] {
    if (handler) handler(WindowEvent{label, WindowEventKind::kDestroyed});
    quit_if_no_windows(*shell);
  });
}

void apply_size_limits(GtkWindow* window, const WindowSpec& spec) {
  GdkGeometry hints{};
  int mask = 0;
  if (spec.min_size) {
    hints.min_width = whole(spec.min_size->width);
    hints.min_height = whole(spec.min_size->height);
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (spec.max_size) {
    hints.max_width = whole(spec.max_size->width);
    hints.max_height = whole(spec.max_size->height);
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask != 0) {
    gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
  }
}

// GTK 3 cannot take the minimise and maximise commands off a window; window managers leave
// them off dialogs.
void apply_window_kind(Shell& s, GtkWindow* window, const WindowSpec& spec) {
  if (!spec.transient_for.empty()) {
    if (WindowRec* parent = find_window(s, spec.transient_for)) {
      gtk_window_set_transient_for(window, parent->window);
      gtk_window_set_destroy_with_parent(window, TRUE);
    }
  }
  if (spec.skip_taskbar) {
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
  }
  if (!spec.minimizable || !spec.maximizable) {
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
  }
}

}  // namespace

WindowRec* find_window(Shell& s, const std::string& label) {
  auto it = s.windows.find(label);
  return it == s.windows.end() ? nullptr : it->second.get();
}

bool create_window(Shell& s, const WindowSpec& spec) {
  if (!s.started || spec.label.empty() || s.windows.count(spec.label) != 0) return false;
  if (!spec.url.empty() && s.views.count(spec.label) != 0) return false;
#ifdef OV_TEST_HOOKS
  if (test_refuses_window(spec.label)) return false;
#endif

  auto rec = std::make_unique<WindowRec>();
  WindowRec& w = *rec;
  w.shell = &s;
  w.id = s.next_id++;
  w.label = spec.label;
  w.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_application(w.window, s.app);
  gtk_window_set_title(w.window, spec.title.c_str());
  gtk_window_set_default_size(w.window, whole(spec.size.width), whole(spec.size.height));
  gtk_window_set_resizable(w.window, spec.resizable);
  gtk_window_set_decorated(w.window, spec.decorations);
  gtk_window_set_focus_on_map(w.window, spec.focused);
  apply_size_limits(w.window, spec);
  apply_window_kind(s, w.window, spec);
  if (spec.position) gtk_window_move(w.window, whole(spec.position->x), whole(spec.position->y));

  // A vertical box leaves room for a menu bar above the views.
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  w.overlay = GTK_OVERLAY(gtk_overlay_new());
  if (!spec.resizable) {
    // A fixed-size window takes its children's request as its size.
    gtk_widget_set_size_request(GTK_WIDGET(w.overlay), whole(spec.size.width),
                                whole(spec.size.height));
  }
  gtk_box_pack_end(GTK_BOX(box), GTK_WIDGET(w.overlay), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(w.window), box);
  gtk_widget_show_all(box);
  attach_menu_bar(s, w);

  bool show = spec.visible;
  restore_window_state(s, w, spec, show);
  w.reported = current_geometry(w);
  view_room(w, w.reported_room.width, w.reported_room.height);
  w.normal = w.reported;

  connect(w.overlay, "get-child-position", place_child, &w);
  connect(w.window, "configure-event", on_configure, &w);
  connect(w.window, "size-allocate", on_size_allocate, &w, true);
  connect(w.overlay, "size-allocate", on_size_allocate, &w, true);
  connect(w.window, "window-state-event", on_window_state, &w);
  connect(w.window, "notify::scale-factor", on_scale, &w);
  connect(w.window, "notify::is-active", on_active, &w);
  connect(w.window, "notify::visible", on_visible, &w);
  connect(w.window, "delete-event", on_delete, &w);
  connect(w.window, "destroy", on_destroy, &w);
  s.windows[spec.label] = std::move(rec);

  if (!spec.url.empty()) {
    ViewBuilder frame;
    frame.label = spec.label;
    frame.url = spec.url;
    frame.process_group = spec.process_group;
    if (create_view(s, w, std::move(frame), true) == nullptr) {
      gtk_widget_destroy(GTK_WIDGET(w.window));
      return false;
    }
  }
  if (show && spec.focused) {
    // Mapped, a window takes the keyboard only where the window manager's rules for new windows
    // allow it (not a window off the taskbar, say); asked for with the input, it gets it.
    present_window(s, w.window);
  } else if (show) {
    gtk_widget_show(GTK_WIDGET(w.window));
  }
  note_window_state(s, w);
  return true;
}

void present_window(Shell& s, GtkWindow* window) {
  // Shown first: presenting a hidden window only shows it, with no request for the keyboard.
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_present_with_time(window, s.input_time);
}

void close_window(Shell& s, WindowRec& w) {
  forget_window_state_tracking(s, w);  // as it looks now, before the teardown hides it
  gtk_widget_destroy(GTK_WIDGET(w.window));
}

void destroy_all_windows(Shell& s) {
  for (auto& [label, w] : s.windows) forget_window_state_tracking(s, *w);
  // Plain windows opened for pages included.
  std::vector<GtkWindow*> windows;
  for (GList* it = gtk_application_get_windows(s.app); it != nullptr; it = it->next) {
    windows.push_back(GTK_WINDOW(it->data));
  }
  for (GtkWindow* window : windows) gtk_widget_destroy(GTK_WIDGET(window));
}

void start_window_drag(Shell& s, WindowRec& w) {
  // Only while the button or the touch that started it is down: a drag begun after the release
  // would leave the window following the pointer.
  GdkEvent* press = window_press_event(s, w, true);
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
  GdkDevice* device = press != nullptr ? gdk_event_get_device(press) : nullptr;
  gdouble x = 0;
  gdouble y = 0;
  if (gdk == nullptr || device == nullptr || !gdk_event_get_root_coords(press, &x, &y)) return;
  // With the device of the press: a touch moves the window as the primary button does.
  gdk_window_begin_move_drag_for_device(gdk, device, GDK_BUTTON_PRIMARY, static_cast<gint>(x),
                                        static_cast<gint>(y), gdk_event_get_time(press));
}

void toggle_maximize(WindowRec& w) {
  if (gtk_window_is_maximized(w.window)) {
    gtk_window_unmaximize(w.window);
  } else {
    gtk_window_maximize(w.window);
  }
}

void view_room(WindowRec& w, int& width, int& height) {
  GtkWidget* overlay = GTK_WIDGET(w.overlay);
  if (gtk_widget_get_realized(overlay)) {
    GtkAllocation room;
    gtk_widget_get_allocation(overlay, &room);
    width = room.width;
    height = room.height;
    return;
  }
  // Not laid out yet: the window's size less what stands above the views (the menu bar).
  gtk_window_get_size(w.window, &width, &height);
  GtkWidget* box = gtk_widget_get_parent(overlay);
  GList* children = gtk_container_get_children(GTK_CONTAINER(box));
  for (GList* it = children; it != nullptr; it = it->next) {
    auto* child = static_cast<GtkWidget*>(it->data);
    if (child == overlay || !gtk_widget_get_visible(child)) continue;
    int natural = 0;
    gtk_widget_get_preferred_height(child, nullptr, &natural);
    height -= natural;
  }
  g_list_free(children);
  height = std::max(0, height);
}

std::optional<PhysicalSize> window_inner_size(WindowRec& w) {
  int width = 0;
  int height = 0;
  view_room(w, width, height);
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
  return PhysicalSize{static_cast<std::uint32_t>(std::max(0, width * scale)),
                      static_cast<std::uint32_t>(std::max(0, height * scale))};
}

std::optional<PhysicalPoint> window_outer_position(WindowRec& w) {
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
  if (gdk != nullptr) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);  // includes the window manager's frame
    return PhysicalPoint{frame.x * scale, frame.y * scale};
  }
  int x = 0;
  int y = 0;
  gtk_window_get_position(w.window, &x, &y);
  return PhysicalPoint{x * scale, y * scale};
}

std::optional<PhysicalPoint> window_content_position(WindowRec& w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
  if (gdk == nullptr) return std::nullopt;
  int x = 0;
  int y = 0;
  gdk_window_get_origin(gdk, &x, &y);  // the client area, inside the window manager's frame
  // The page starts below the menu bar, when the window has one.
  int dx = 0;
  int dy = 0;
  gtk_widget_translate_coordinates(GTK_WIDGET(w.overlay), GTK_WIDGET(w.window), 0, 0, &dx, &dy);
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
  return PhysicalPoint{(x + dx) * scale, (y + dy) * scale};
}

void move_window(WindowRec& w, LogicalPoint position) {
  gtk_window_move(w.window, whole(position.x), whole(position.y));
}

}  // namespace orvane::gtk

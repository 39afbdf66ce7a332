// Web views: creation, placement over the frame view, parking, and printing.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/gtk/gobj.h"
#include "platform/gtk/shell.h"

namespace orvane::gtk {
namespace {

constexpr const char* kViewKey = "ov-view";
// A parked view sits this far left of its window's edge, out of the pointer's reach, and is
// unmapped: the engine then treats its page as a hidden one (no drawing, no animation frames,
// throttled timers) while it keeps its size, so its page lays out as when shown.
constexpr int kParkGap = 64;

int whole(double logical) { return static_cast<int>(std::lround(logical)); }

GdkRectangle child_area(const ViewRec& v, int room_width, int room_height) {
  int x = whole(v.position.x);
  int y = whole(v.position.y);
  int width = std::max(1, whole(v.size.width));
  int height = std::max(1, whole(v.size.height));
  if (v.builder.follow_window_size) {
    // Reaches to the window's right and bottom edges from where it was placed.
    width = std::max(1, room_width - x);
    height = std::max(1, room_height - y);
  }
  if (v.parked) x = -(width + kParkGap);
  return {x, y, width, height};
}

void on_view_destroy(GtkWidget* /*widget*/, gpointer data) {
  auto* v = static_cast<ViewRec*>(data);
  Shell& s = *v->shell;
  g_signal_handlers_disconnect_by_data(v->web, v);
  g_signal_handlers_disconnect_by_data(v->content, v);
  g_object_set_data(object(v->web), kViewKey, nullptr);
  g_object_unref(v->content);
  forget_input(s, v->id);
  std::erase(s.view_order, v->label);
  s.views.erase(v->label);  // `v` is gone from here on
}

// A live view of the group, the oldest first: a view made related to it starts in its web
// process, and WebKit keeps it there while it stays on that view's site.
WebKitWebView* process_companion(const Shell& s, const std::string& group) {
  if (group.empty()) return nullptr;
  for (const std::string& label : s.view_order) {
    auto it = s.views.find(label);
    if (it != s.views.end() && it->second->builder.process_group == group) return it->second->web;
  }
  return nullptr;
}

// A page's own print request: the engine's print dialog only when the program lets it.
gboolean on_print_request(WebKitWebView* /*web*/, WebKitPrintOperation* /*operation*/,
                          gpointer data) {
  auto& v = *static_cast<ViewRec*>(data);
  if (!v.builder.print_request || !v.builder.print_request()) return TRUE;
  engine_window_opened(v, true);
  return FALSE;
}

// The engine opens a chooser itself for the view's page (a file field's, a colour field's).
gboolean on_chooser(WebKitWebView* /*web*/, GObject* /*request*/, gpointer data) {
  engine_window_opened(*static_cast<ViewRec*>(data));
  return FALSE;
}

void on_web_process_gone(WebKitWebView* /*web*/, WebKitWebProcessTerminationReason /*reason*/,
                         gpointer data) {
  auto& v = *static_cast<ViewRec*>(data);
  ++v.process_ends;
  std::function<void(const ViewProcessEnd&)> handler;
  {
    std::lock_guard<std::mutex> lock(v.shell->registry_mutex);
    handler = v.shell->process_end_handler;
  }
  if (!handler) return;
  ViewProcessEnd end{v.label, v.last_finished_url, v.process_ends};
  // The views of a shared process hear of its end together. The view the others were made
  // related to goes first: WebKit starts the new process for it, and the others load into that
  // one after it.
  WebKitWebView* companion = process_companion(*v.shell, v.builder.process_group);
  if (companion == nullptr || companion == v.web) {
    later_for_view(v, [handler, end](ViewRec&) { handler(end); });
  } else {
    later([shell = v.shell, label = v.label, id = v.id, handler, end] {
      if (ViewRec* now = find_view(*shell, label, id)) {
        later_for_view(*now, [handler, end](ViewRec&) { handler(end); });
      }
    });
  }
}

void add_init_scripts(ViewRec& v) {
  for (const std::string& source : v.builder.init_scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(v.content, script);
    webkit_user_script_unref(script);
  }
}

void queue_layout(Shell& s, const ViewRec& v) {
  if (WindowRec* w = find_window(s, v.window)) gtk_widget_queue_resize(GTK_WIDGET(w->overlay));
}

void on_print_finished(WebKitPrintOperation* operation, gpointer /*data*/) {
  g_object_unref(operation);
}

}  // namespace

gboolean place_child(GtkOverlay* overlay, GtkWidget* child, GdkRectangle* area,
                     gpointer /*window*/) {
  auto* v = static_cast<ViewRec*>(g_object_get_data(object(child), kViewKey));
  if (v == nullptr) return FALSE;
  GtkAllocation room;
  gtk_widget_get_allocation(GTK_WIDGET(overlay), &room);
  *area = child_area(*v, room.width, room.height);
  return TRUE;
}

ViewRec* create_view(Shell& s, WindowRec& w, ViewBuilder builder, bool frame) {
  if (builder.label.empty() || s.views.count(builder.label) != 0) return nullptr;
  auto rec = std::make_unique<ViewRec>();
  ViewRec& v = *rec;
  v.shell = &s;
  v.id = s.next_id++;
  v.label = builder.label;
  v.window = w.label;
  v.frame = frame;
  v.builder = std::move(builder);

  // One manager per view: whichever manager a message arrives on names the sending view.
  v.content = webkit_user_content_manager_new();
  connect_bridge(v);  // first, so init scripts may already call it
  connect_press_watch(v);
  add_init_scripts(v);

  WebKitSettings* settings = webkit_settings_new();
  if (!v.builder.user_agent.empty()) {
    webkit_settings_set_user_agent(settings, v.builder.user_agent.c_str());
  }
  // Without compositing: for a 1x1 page nobody looks at, its buffers and GL state would cost
  // tens of megabytes; a window's own page (the frame, the palette, the settings) changes a few
  // words at a time, and compositing would redraw the whole window for each, once a minute at
  // rest for the status bar's clock.
  if (!v.builder.shown_to_user || frame) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  // A related view takes its companion's context; ours is the same one.
  WebKitWebView* companion = process_companion(s, v.builder.process_group);
  GtkWidget* widget = GTK_WIDGET(
      companion != nullptr
          ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", companion, "user-content-manager",
                         v.content, "settings", settings, nullptr)
          : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", s.web_context, "user-content-manager",
                         v.content, "settings", settings, nullptr));
  g_object_unref(settings);
  v.web = WEBKIT_WEB_VIEW(widget);
  g_object_set_data(object(widget), kViewKey, &v);

  connect(widget, "destroy", on_view_destroy, &v);
  connect(widget, "web-process-terminated", on_web_process_gone, &v);
  connect(widget, "print", on_print_request, &v);
  connect(widget, "run-file-chooser", on_chooser, &v);
  connect(widget, "run-color-chooser", on_chooser, &v);
  connect_navigation(v);

  if (frame) {
    gtk_container_add(GTK_CONTAINER(w.overlay), widget);
  } else {
    gtk_overlay_add_overlay(w.overlay, widget);
  }
  gtk_widget_show(widget);
  const std::string url = v.builder.url;
  s.view_order.push_back(v.label);
  s.views[v.label] = std::move(rec);
  if (!url.empty()) webkit_web_view_load_uri(v.web, url.c_str());
  return &v;
}

ViewRec* find_view(Shell& s, const std::string& label) {
  auto it = s.views.find(label);
  return it == s.views.end() ? nullptr : it->second.get();
}

ViewRec* find_view(Shell& s, const std::string& label, std::uint64_t id) {
  ViewRec* v = find_view(s, label);
  return v != nullptr && v->id == id ? v : nullptr;
}

ViewRec* view_of(WebKitWebView* web) {
  return static_cast<ViewRec*>(g_object_get_data(object(web), kViewKey));
}

std::uint64_t wall_clock_ms() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

std::uint64_t steady_clock_ms() {
  return static_cast<std::uint64_t>(g_get_monotonic_time() / 1000);
}

void later_for_view(const ViewRec& v, std::function<void(ViewRec&)> task) {
  later([shell = v.shell, label = v.label, id = v.id, task = std::move(task)] {
    if (ViewRec* now = find_view(*shell, label, id)) task(*now);
  });
}

std::optional<PhysicalSize> view_physical_size(Shell& s, ViewRec& v) {
  WindowRec* w = find_window(s, v.window);
  if (w == nullptr) return std::nullopt;
  GtkAllocation room{};
  view_room(*w, room.width, room.height);
  int width = room.width;
  int height = room.height;
  if (!v.frame) {
    GdkRectangle area = child_area(v, room.width, room.height);
    width = area.width;
    height = area.height;
  }
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w->window));
  return PhysicalSize{static_cast<std::uint32_t>(std::max(0, width * scale)),
                      static_cast<std::uint32_t>(std::max(0, height * scale))};
}

bool park_view(Shell& s, ViewRec& v, bool parked) {
  if (v.frame) return false;  // the frame view fills its window and is never parked
  // Also in a window without the keyboard: it would go to that view once the window has it again.
  if (parked && gtk_widget_is_focus(GTK_WIDGET(v.web))) {
    // Keys must not go on reaching a view nobody sees.
    ViewRec* frame = find_view(s, v.window);
    if (frame != nullptr && frame->frame) {
      gtk_widget_grab_focus(GTK_WIDGET(frame->web));
    } else if (WindowRec* w = find_window(s, v.window)) {
      gtk_window_set_focus(w->window, nullptr);
    }
  }
  v.parked = parked;
  gtk_widget_set_child_visible(GTK_WIDGET(v.web), parked ? FALSE : TRUE);
  queue_layout(s, v);
  return true;
}

bool set_bounds(Shell& s, ViewRec& v, LogicalPoint position, LogicalSize size) {
  if (v.frame) return false;
  v.position = position;
  v.size = size;
  queue_layout(s, v);
  return true;
}

void print_view(Shell& /*s*/, ViewRec& v) {
  // The dialog runs a loop of its own, so it opens from the main loop, after the call returned.
  later_for_view(v, [](ViewRec& now) {
    WebKitPrintOperation* operation = webkit_print_operation_new(now.web);
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(now.web));
    GtkWindow* parent = GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
    if (webkit_print_operation_run_dialog(operation, parent) ==
        WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
      connect(operation, "finished", on_print_finished, nullptr);  // printing goes on after
    } else {
      g_object_unref(operation);
    }
  });
}

}  // namespace orvane::gtk

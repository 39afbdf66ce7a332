// Window-state keeping: size, position, maximised, visible, decorations and full screen of each
// window, kept between runs in a file of the application data directory.
#include <glib/gstdio.h>

#include <algorithm>

#include "core/data_files.h"
#include "platform/gtk/shell.h"

namespace orvane::gtk {
namespace {

constexpr guint kSaveDelayMs = 500;
constexpr std::int64_t kLargestSide = 32767;  // X11's limit; anything beyond is a broken file
// Room for thousands of windows; a larger file is no file of ours.
constexpr std::size_t kMaxFileBytes = 1024 * 1024;

bool kept(const Shell& s, const std::string& label) {
  if (!s.keeping) return false;
  const auto& excluded = s.keeping->excluded_labels;
  return std::find(excluded.begin(), excluded.end(), label) == excluded.end();
}

std::optional<std::string> state_path(const Shell& s) {
  std::optional<std::string> dir = data_dir();
  if (!dir || !s.keeping) return std::nullopt;
  return *dir + "/" + s.keeping->file_name;
}

std::optional<std::int64_t> integer(const Json& entry, std::string_view key) {
  const Json* value = find_key(entry, key);
  if (value == nullptr || !value->is_number_integer()) return std::nullopt;
  return value->get<std::int64_t>();
}

bool flag(const Json& entry, std::string_view key, bool fallback) {
  const Json* value = find_key(entry, key);
  return value != nullptr && value->is_boolean() ? value->get<bool>() : fallback;
}

std::optional<SavedWindow> read_entry(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  SavedWindow k;
  k.width = integer(entry, "width").value_or(0);
  k.height = integer(entry, "height").value_or(0);
  k.x = integer(entry, "x");
  k.y = integer(entry, "y");
  if (!k.x || !k.y) k.x = k.y = std::nullopt;
  k.maximized = flag(entry, "maximized", false);
  k.visible = flag(entry, "visible", true);
  k.decorated = flag(entry, "decorated", true);
  k.fullscreen = flag(entry, "fullscreen", false);
  return k;
}

Json write_entry(const SavedWindow& k) {
  Json entry = {{"width", k.width},     {"height", k.height},       {"maximized", k.maximized},
                {"visible", k.visible}, {"decorated", k.decorated}, {"fullscreen", k.fullscreen}};
  if (k.x && k.y) {
    entry["x"] = *k.x;
    entry["y"] = *k.y;
  }
  return entry;
}

bool sensible_side(std::int64_t side) { return side > 0 && side <= kLargestSide; }

// A remembered position is used only if the window would still show on some monitor.
bool on_a_monitor(GtkWindow* window, int x, int y, int width, int height) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkRectangle wanted{x, y, std::max(1, width), std::max(1, height)};
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle area;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
    if (gdk_rectangle_intersect(&wanted, &area, nullptr)) return true;
  }
  return false;
}

SavedWindow snapshot(WindowRec& w) {
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
  SavedWindow k;
  k.width = std::int64_t{w.normal.width} * scale;
  k.height = std::int64_t{w.normal.height} * scale;
  if (gtk_widget_get_realized(GTK_WIDGET(w.window))) {  // never shown: no position of its own
    k.x = std::int64_t{w.normal.x} * scale;
    k.y = std::int64_t{w.normal.y} * scale;
  }
  k.maximized = w.maximized;
  k.fullscreen = w.fullscreen;
  k.visible = gtk_widget_get_visible(GTK_WIDGET(w.window));
  k.decorated = gtk_window_get_decorated(w.window);
  return k;
}

gboolean on_save_timer(gpointer data) {
  Shell& s = *static_cast<Shell*>(data);
  s.window_state_timer = 0;
  save_window_state_now(s);
  return G_SOURCE_REMOVE;
}

void schedule_save(Shell& s) {
  if (s.window_state_timer == 0)
    s.window_state_timer = g_timeout_add(kSaveDelayMs, on_save_timer, &s);
}

}  // namespace

void load_window_state(Shell& s) {
  {
    std::lock_guard<std::mutex> lock(s.registry_mutex);
    s.keeping = s.window_state;
  }
  std::optional<std::string> path = state_path(s);
  if (!path) return;
  // None yet, or unreadable: start afresh, quietly.
  std::optional<Json> file = read_json_file(*path, kMaxFileBytes);
  if (!file || !file->is_object()) return;
  for (const auto& [label, entry] : file->items()) {
    if (std::optional<SavedWindow> k = read_entry(entry)) s.saved_windows[label] = *k;
  }
}

void restore_window_state(Shell& s, WindowRec& w, const WindowSpec& spec, bool& show) {
  if (!kept(s, w.label)) return;
  auto it = s.saved_windows.find(w.label);
  if (it == s.saved_windows.end()) return;
  const SavedWindow& k = it->second;
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
  int width = spec.resizable && sensible_side(k.width) ? static_cast<int>(k.width / scale) : -1;
  int height = spec.resizable && sensible_side(k.height) ? static_cast<int>(k.height / scale) : -1;
  if (width > 0 && height > 0) gtk_window_set_default_size(w.window, width, height);
  if (k.x && k.y && std::abs(*k.x) <= kLargestSide && std::abs(*k.y) <= kLargestSide) {
    int x = static_cast<int>(*k.x / scale);
    int y = static_cast<int>(*k.y / scale);
    if (on_a_monitor(w.window, x, y, width, height)) gtk_window_move(w.window, x, y);
  }
  gtk_window_set_decorated(w.window, k.decorated);
  if (k.maximized) gtk_window_maximize(w.window);
  if (k.fullscreen) gtk_window_fullscreen(w.window);
  // A window remembered as shown is shown; one remembered as hidden follows its settings, so a
  // hidden main window can never leave the application without any window.
  if (k.visible) show = true;
}

void note_window_state(Shell& s, WindowRec& w) {
  if (w.closing || !kept(s, w.label)) return;
  s.saved_windows[w.label] = snapshot(w);
  schedule_save(s);
}

void forget_window_state_tracking(Shell& s, WindowRec& w) {
  note_window_state(s, w);
  w.closing = true;
}

void save_window_state_now(Shell& s) {
  if (s.window_state_timer != 0) {
    g_source_remove(s.window_state_timer);
    s.window_state_timer = 0;
  }
  std::optional<std::string> path = state_path(s);
  if (!path) return;
  for (auto& [label, w] : s.windows) note_window_state(s, *w);
  if (s.window_state_timer != 0) {  // the notes above scheduled another save: this is it
    g_source_remove(s.window_state_timer);
    s.window_state_timer = 0;
  }
  Json file = Json::object();
  for (const auto& [label, k] : s.saved_windows) {
    if (kept(s, label)) file[label] = write_entry(k);
  }
  std::string text = to_compact(file);
  gchar* dir = g_path_get_dirname(path->c_str());
  g_mkdir_with_parents(dir, 0700);
  g_free(dir);
  // Written to a temporary file in the same directory, then renamed over the old one: a crash
  // or a full disk never leaves a truncated file.
  GError* error = nullptr;
  if (!g_file_set_contents_full(path->c_str(), text.data(), static_cast<gssize>(text.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0600, &error)) {
    g_warning("window state not saved: %s", error->message);
    g_error_free(error);
  }
}

}  // namespace orvane::gtk

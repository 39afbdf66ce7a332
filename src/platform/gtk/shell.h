// The GTK backend's one shared record, and the functions of each of its concerns.
//
// Everything below runs on the main thread unless its comment says otherwise: GtkPlatform moves
// each call there first (threads.cpp). Program callbacks are never called from inside a platform
// call; they are queued with `later` and run from the main loop.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "frame/press_binding.h"
#include "frame/presses.h"
#include "platform/platform.h"
#include "services/updater.h"

namespace orvane::gtk {

struct Shell;

struct ViewRec {
  Shell* shell = nullptr;
  std::uint64_t id = 0;  // tells a view apart from a later one with the same label
  std::string label;
  std::string window;
  bool frame = false;  // the page of its window: fills it, under the child views
  WebKitWebView* web = nullptr;
  WebKitUserContentManager* content = nullptr;  // our own reference; one per view
  ViewBuilder builder;
  LogicalPoint position;
  LogicalSize size;
  bool parked = false;
  // For the program when the web process ends: where the view last was, and since when.
  bool load_failed = false;    // the load under way has failed
  bool embedded_page = false;  // the page last committed is one of the application's own
  std::string last_finished_url;
  std::uint32_t process_ends = 0;  // in a row since that load
  // Which of the view's navigations and loads a press of the user started.
  PressBinding binding;
};

struct Geometry {  // logical pixels
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct WindowRec {
  Shell* shell = nullptr;
  std::uint64_t id = 0;
  std::string label;
  GtkWindow* window = nullptr;
  GtkOverlay* overlay = nullptr;
  std::function<void(const WindowEvent&)> handler;
  Geometry reported;       // last size and position told to the program
  Geometry reported_room;  // and the size of the views' room below the menu bar
  Geometry normal;         // last geometry while neither maximised nor full screen
  bool geometry_check_pending = false;
  bool maximized = false;
  bool fullscreen = false;
  bool closing = false;  // no longer tracked for window-state keeping
};

// What is kept of a window between runs (physical pixels).
struct SavedWindow {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::optional<std::int64_t> x;
  std::optional<std::int64_t> y;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
};

using EventListener = std::function<void(const std::string& payload)>;

struct Shell {
  int argc = 0;
  char** argv = nullptr;
  std::thread::id main_thread;

  // Registrations, written before `run` or from any thread: behind `registry_mutex`.
  std::mutex registry_mutex;
  std::vector<std::string> facilities;  // in registration order
  SecondInstanceHandler on_second;
  bool single_instance = false;
  bool deep_links = false;
  std::optional<WindowStateSettings> window_state;
  Bridge bridge;
  PressWatch press_watch;
  std::function<void(const std::string&)> menu_handler;
  std::function<void(const ViewProcessEnd&)> process_end_handler;
  std::map<std::string, std::vector<EventListener>> listeners;
  std::map<std::string, std::vector<std::string>> unheard_events;  // before any listener

  // Cross-thread calls wait on this until the main loop ran them or ended.
  std::mutex call_mutex;
  std::condition_variable call_done;
  bool loop_ended = false;

  // Main-thread state.
  const AppContext* ctx = nullptr;
  GtkApplication* app = nullptr;
  WebKitWebContext* web_context = nullptr;
  bool started = false;  // GTK is up and this process is the primary instance
  SetupStep setup;
  std::optional<std::string> setup_error;
  bool exit_requested = false;
  int exit_code = 0;
  std::uint64_t next_id = 1;
  // The user's presses in every window of the application, and whose each is (frame/presses.h).
  // Web views are numbered there by their `id`, a window that a page opened by its own.
  PressRecord presses;
  // The newest press's own event, by its time on the window system's clock (an event not newer is
  // one seen already), as our own copy: pop-ups and window drags that a page asks for are tied to
  // it, as a Wayland compositor grants their grab only for a recent input. `held`: a primary
  // button or a touch in a view, not released yet.
  struct PressEvent {
    guint32 time = 0;
    std::shared_ptr<GdkEvent> event;
    bool held = false;
  };
  std::optional<PressEvent> press_event;
  // The keys down, wherever the keyboard goes among our windows; forgotten when no window of the
  // application has the keyboard, as their releases then go elsewhere.
  HeldKeys held_keys;
  // The keys down as the X server told them right after the keyboard came back to one of our
  // windows (bit N of the 256: key code N); none until it has told, or once taken.
  std::optional<std::array<std::uint8_t, 32>> keys_at_focus;
  // The X events around the server's word on the keys: the one before was the core focus event;
  // the word, told just now, waits for the input extension's focus event that follows it.
  bool after_core_focus_in = false;
  std::optional<std::array<std::uint8_t, 32>> keymap_just_told;
  int xi_opcode = -1;        // the input extension's major opcode; 0: none; -1: not asked yet
  guint keyboard_check = 0;  // a look whether the application still has the keyboard, pending
  // The windows that the engine opened for a view's page (a file chooser, a print dialog, a colour
  // chooser), each while it is open and the page's document stays: a press inside one of them, or
  // inside a dialog of its own, is given for that page. `window` is weak.
  struct EngineWindow {
    GtkWidget* window = nullptr;
    std::uint64_t view = 0;
    bool print = false;
  };
  std::vector<std::unique_ptr<EngineWindow>> engine_windows;
  // The windows that pages opened, by their number; the views are weak.
  std::map<std::uint64_t, WebKitWebView*> opened_windows;
  std::map<std::string, std::unique_ptr<WindowRec>> windows;
  std::map<std::string, std::unique_ptr<ViewRec>> views;
  std::vector<std::string> view_order;
  std::optional<WindowStateSettings> keeping;  // copied from `window_state` at start-up
  std::map<std::string, SavedWindow> saved_windows;
  guint window_state_timer = 0;
  // The time of the user's last press (key, button or touch) in any window of the application,
  // on the window system's clock (0: none yet). A window shown for the user is presented with it:
  // window managers give the keyboard only to a window asked for with a recent input.
  guint32 input_time = 0;

  // Notifications and badge. Listeners behind `registry_mutex`; the rest main-thread state.
  std::vector<std::function<void(const NotificationAction&)>> notification_listeners;
  bool notifications_connected = false;                       // action signal subscribed
  std::map<std::uint32_t, std::int32_t> shown_notifications;  // service id -> our number

  // Updater: what the last build found, behind `updater_mutex`.
  std::mutex updater_mutex;
  std::optional<UpdaterSettings> updater_settings;
  std::optional<InstallTree> install_tree;
  UpdaterConnection updater_connection;

  // Menu bar: the last one installed, kept for its window until that exists.
  std::optional<Menu> bar;
  std::string bar_window;
  GtkWidget* bar_widget = nullptr;  // weak: gone with its window
  // "id " + item id, or "standard " + which standard item -> application action name
  std::map<std::string, std::string> bar_actions;
};

// --- threads.cpp ---
// Runs `task` on the main thread and waits for it; false when the loop ended before it ran.
// Any thread.
bool run_on_main(Shell& s, const std::function<void()>& task);
template <class F>
auto on_main(Shell& s, F&& f) {
  using R = decltype(f());
  if constexpr (std::is_void_v<R>) {
    run_on_main(s, f);
  } else {
    R result{};
    run_on_main(s, [&] { result = f(); });
    return result;
  }
}
// Queues `task` for a later turn of the main loop. Any thread.
void post(std::function<void()> task);
// Queues a delivery to the program, after pending drawing and input. Any thread.
void later(std::function<void()> task);
bool spawn(std::function<void()> body, std::size_t stack_bytes);
std::optional<std::string> data_dir();   // $XDG_DATA_HOME/<bundle id>
std::optional<std::string> cache_dir();  // $XDG_CACHE_HOME/<bundle id>

// --- app.cpp ---
Platform::RunResult run_application(Shell& s, const AppContext& ctx, SetupStep setup);
void exit_application(Shell& s, int code);
void emit_app_event(Shell& s, const std::string& name, const std::string& payload);  // any thread
void add_listener(Shell& s, const std::string& name, EventListener listener);        // any thread
// Ends the loop when the last window is gone and nobody asked for an exit code.
void quit_if_no_windows(Shell& s);

// --- web_context.cpp ---
void create_web_context(Shell& s);
// Before GTK starts: how web processes paint, from what this machine has.
void choose_painting();

// --- scheme.cpp ---
void register_app_scheme(Shell& s, WebKitWebContext* context);

// --- windows.cpp ---
bool create_window(Shell& s, const WindowSpec& spec);
WindowRec* find_window(Shell& s, const std::string& label);
void close_window(Shell& s, WindowRec& w);  // `w` is gone afterwards
void destroy_all_windows(Shell& s);
void start_window_drag(Shell& s, WindowRec& w);
void toggle_maximize(WindowRec& w);
// The views' room: the window's inside below its menu bar, in logical pixels.
void view_room(WindowRec& w, int& width, int& height);
// The size of that room: what the program lays its views out in.
std::optional<PhysicalSize> window_inner_size(WindowRec& w);
std::optional<PhysicalPoint> window_outer_position(WindowRec& w);
std::optional<PhysicalPoint> window_content_position(WindowRec& w);
void move_window(WindowRec& w, LogicalPoint position);
// Shows the window, raises it and asks for the keyboard, with the time of the user's last input.
void present_window(Shell& s, GtkWindow* window);

// --- views.cpp ---
ViewRec* create_view(Shell& s, WindowRec& w, ViewBuilder builder, bool frame);
ViewRec* find_view(Shell& s, const std::string& label);
ViewRec* find_view(Shell& s, const std::string& label, std::uint64_t id);
ViewRec* view_of(WebKitWebView* web);
// The platform's clocks: `now_ms`, milliseconds since the epoch, and `steady_ms`, which never
// steps back. Input times are read on the latter.
std::uint64_t wall_clock_ms();
std::uint64_t steady_clock_ms();
// Queues a delivery for the view `v` with `later`: run with the view when it still exists then,
// dropped when it is gone (a later view under the same label is another view).
void later_for_view(const ViewRec& v, std::function<void(ViewRec&)> task);
// GtkOverlay's "get-child-position": child views go where their bounds say, or parked.
gboolean place_child(GtkOverlay* overlay, GtkWidget* child, GdkRectangle* area, gpointer window);
std::optional<PhysicalSize> view_physical_size(Shell& s, ViewRec& v);
bool park_view(Shell& s, ViewRec& v, bool parked);
bool set_bounds(Shell& s, ViewRec& v, LogicalPoint position, LogicalSize size);
void print_view(Shell& s, ViewRec& v);

// --- input.cpp ---
// Follows the user's presses: sees every event before GTK handles it. Once, at start-up.
void watch_user_input(Shell& s);
// Adds the press watch's script and message handler to the view's content manager.
void connect_press_watch(ViewRec& v);
// The document of the view numbered `view` went (another one committed, or the view closed): the
// press given for it, and the windows the engine opened for it, were for that document.
void forget_input(Shell& s, std::uint64_t view);
// The newest press's event when it was given for a view of the window (and, with `held`, is still
// down): what a pop-up or a window drag for that window is tied to.
GdkEvent* window_press_event(Shell& s, const WindowRec& w, bool held);
// The engine opens a window of its own for the view's page now (a file chooser, a print dialog, a
// colour chooser): once it is there, the user's presses in it are given for that page.
void engine_window_opened(ViewRec& v, bool print = false);

// --- notifications.cpp ---
bool show_notification(Shell& s, std::int32_t id, const std::string& title,
                       const std::string& body);
bool set_badge_count(Shell& s, std::optional<std::uint32_t> count);

// --- navigation.cpp ---
void connect_navigation(ViewRec& v);
// The press binding of the window that a page opened numbered `id`; none when it is gone.
PressBinding* opened_window_binding(Shell& s, std::uint64_t id);
// The number of the window that a page opened whose view `web` is; 0 for any other view.
std::uint64_t opened_window_id(WebKitWebView* web);
// The view's next navigation to `url` goes on with the press that started it in another view.
void carry_press_into(ViewRec& v, const Url& url, const UserInput& press);
// The download handler a new window opened by a page keeps from its opener; none for any other
// view.
std::function<bool(DownloadEvent&)> popup_download_handler(WebKitWebView* web);

// --- file_dialog.cpp ---
void pick_file(Shell& s, FileDialogSpec spec, FileDialogAnswer on_answer);

// --- downloads.cpp ---
void handle_downloads(Shell& s, WebKitWebContext* context);
// Shows the file selected in the file manager (its show-items call on the session bus), else
// opens its folder.
void reveal_file(const std::string& path);

// --- menus.cpp ---
// Pops the menu up over the window at the pointer; a chosen item's id goes to the menu handler.
bool popup_menu(Shell& s, WindowRec& w, const Menu& menu);
// Installs the menu bar; it goes into its window now or when that window is created.
bool set_menu_bar(Shell& s, const std::string& window_label, const Menu& menu);
void attach_menu_bar(Shell& s, WindowRec& w);  // a new window gets the bar kept for it

// --- bridge.cpp ---
// Adds the bridge's scripts and message handler to the view's content manager.
void connect_bridge(ViewRec& v);

// --- window_state.cpp ---
void load_window_state(Shell& s);
// Applies what was kept for the window's label before it is first shown; sets `show` when the
// window was last seen shown.
void restore_window_state(Shell& s, WindowRec& w, const WindowSpec& spec, bool& show);
void note_window_state(Shell& s, WindowRec& w);  // after any change; saves a moment later
void forget_window_state_tracking(Shell& s, WindowRec& w);
void save_window_state_now(Shell& s);

#ifdef OV_TEST_HOOKS
// --- test_hooks.cpp: test builds only; a release build has no such control ---
void start_test_control(Shell& s);
bool test_refuses_window(const std::string& label);
#endif

}  // namespace orvane::gtk

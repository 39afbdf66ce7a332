// In-memory platform for unit tests: records every operation in order, lets a test inject
// events, drives a hand-pumped main-thread queue and a virtual clock, and can make any operation
// fail.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "frame/presses.h"
#include "platform/platform.h"

namespace orvane::fake {

struct FakeWindow {
  WindowSpec spec;
  std::string title;
  bool visible = true;
  bool minimized = false;
  bool focused = false;
  bool fullscreen = false;
  PhysicalSize inner{};
  double scale = 1.0;
  std::function<void(const WindowEvent&)> handler;
  PhysicalPoint content;  // where its page starts on the screen
};

struct FakeView {
  ViewBuilder builder;
  std::string window;
  std::string url;
  LogicalPoint position;
  LogicalSize size;
  bool visible = true;
  double zoom = 1.0;
  std::vector<std::string> evals;
  std::uint64_t id = 0;  // its number in the press record: a later view of the label is another
};

class FakePlatform : public Platform {
 public:
  FakePlatform();
  ~FakePlatform() override;

  // --- what tests read and drive ---
  static constexpr std::uint64_t kSteadyStart = 5'000'000;  // `steady_ms` at first
  std::vector<std::string> ops();  // the log, e.g. "set_view_bounds content 68,44 1212x770"
  void clear_ops();
  // Called with each operation right after it is recorded, on the calling thread.
  void set_op_hook(std::function<void(const std::string& op)> hook);
  // Makes every later call of the named operation fail ("create_window", "eval", ...).
  void fail(const std::string& op);
  void clear_failures();

  // Runs queued main-thread tasks until none are left; returns how many ran.
  int pump();
  // Runs the oldest queued main-thread task alone, as one turn of the main loop; false when none
  // was queued.
  bool pump_one();
  std::size_t queued();  // main-thread tasks waiting
  // Waits until every spawned thread has ended or sleeps on the virtual clock, and the main
  // queue is empty. Returns how many tasks ran.
  int settle();
  // Moves both clocks ahead; `set_now` sets the wall clock alone, as a user setting it may.
  void advance(std::uint64_t ms);
  // Moves the clock far ahead and waits until every spawned thread has ended.
  void stop_threads();  // ends the application: wakes the sleepers, drops windows and views
  void set_now(std::uint64_t ms);

  // Sends a command from a view as its page would, through the bridge the program installed:
  // the reply text, or nothing when there is no such view or no bridge.
  std::optional<std::string> send_command(const std::string& view_label, const std::string& name,
                                          const Json& args);
  // Hands the bridge any text as the relay's message from the view.
  std::optional<std::string> send_call(const std::string& view_label, const std::string& text);
  void page_load(const std::string& label, const std::string& url, LoadPhase phase);
  // Delivers a load event to a view that was closed, as a real backend may when the event was
  // queued before the close: the closed view's page-load callback is kept for this.
  void late_page_load(const std::string& label, const std::string& url, LoadPhase phase);
  void window_event(const std::string& label, WindowEventKind kind);
  void second_launch(std::vector<std::string> args, std::string cwd);
  void emit_event(const std::string& name, const std::string& payload);
  void menu(const std::string& id);
  // The user presses a mouse button or a key in the view, now on the virtual clock: a new press,
  // numbered after every press before it, and the application's newest. A label of no view is a
  // press elsewhere in the application (a menu, a dialog). A load that finishes has committed
  // another document, which the press was not made for: it drops the view's press.
  // `in_print_dialog`: given in the engine's print dialog for the view's page.
  void user_input(const std::string& label, bool in_print_dialog = false);
  // The application's newest press, as the record holds it.
  std::optional<PressRecord::Newest> newest_press();
  // The view's web process ended; dropped for a view that no longer exists.
  void view_process_end(const std::string& label, const std::string& last_finished_url,
                        std::uint32_t ends_in_row);

  void set_window_geometry(const std::string& label, PhysicalSize inner, double scale);
  void set_window_focus(const std::string& label, bool focused);
  void set_data_dir(std::optional<std::string> dir);

  // File dialog: answers the open dialog on a thread of its own, as the platform does; false
  // when no dialog is open.
  bool answer_file_dialog(std::optional<std::string> path);

  // Updater: what the scripted updater answers. `fail("build_updater")` and the like make a step
  // fail; the download delivers `chunks` (lengths) with `total`, sleeping `download_ms` on the
  // virtual clock first.
  struct UpdaterScript {
    UpdateCheck check;
    std::vector<std::size_t> chunks;
    std::optional<std::uint64_t> total;
    std::uint64_t download_ms = 0;
  };
  void script_updater(UpdaterScript script);

  std::optional<FakeWindow> window(const std::string& label);
  std::optional<FakeView> view(const std::string& label);
  std::vector<std::string> facilities();
  std::optional<int> exit_code();
  // Menus, clipboard and opener: the menus popped up, oldest first, and the clipboard's text.
  std::vector<Menu> popups();
  std::optional<std::string> clipboard();

  // Menu bar: the bars installed, oldest first, with the window each was given for.
  std::vector<std::pair<std::string, Menu>> menu_bars();

  // --- Platform ---
  void use_single_instance(SecondInstanceHandler on_second) override;
  void use_deep_links() override;
  void use_opener() override;
  void use_window_state(const WindowStateSettings& settings) override;
  void use_notifications() override;
  void use_clipboard() override;
  void use_file_dialog() override;
  void use_updater() override;
  void set_bridge(Bridge bridge) override;
  void set_press_watch(PressWatch watch) override;
  void set_menu_handler(std::function<void(const std::string& id)> handler) override;
  void set_view_process_end_handler(std::function<void(const ViewProcessEnd&)> handler) override;
  RunResult run(const AppContext& ctx, SetupStep setup) override;
  void exit_app(int code) override;
  void listen_event(const std::string& name,
                    std::function<void(const std::string& payload)> listener) override;
  bool create_window(const WindowSpec& spec) override;
  bool window_exists(const std::string& label) override;
  bool set_window_event_handler(const std::string& label,
                                std::function<void(const WindowEvent&)> handler) override;
  bool set_title(const std::string& label, const std::string& title) override;
  bool show_window(const std::string& label) override;
  bool hide_window(const std::string& label) override;
  bool focus_window(const std::string& label) override;
  bool unminimize_window(const std::string& label) override;
  bool close_window(const std::string& label) override;
  std::optional<PhysicalSize> inner_size(const std::string& label) override;
  std::optional<double> scale_factor(const std::string& label) override;
  std::optional<PhysicalPoint> outer_position(const std::string& label) override;
  std::optional<bool> is_focused(const std::string& label) override;
  std::optional<bool> is_fullscreen(const std::string& label) override;
  bool start_window_drag(const std::string& label) override;
  bool toggle_maximize(const std::string& label) override;
  bool add_child_view(const std::string& window_label, ViewBuilder builder, LogicalPoint position,
                      LogicalSize size) override;
  bool view_exists(const std::string& label) override;
  std::vector<std::string> all_views() override;
  std::optional<std::string> view_window(const std::string& label) override;
  std::optional<std::string> view_url(const std::string& label) override;
  std::optional<PhysicalSize> view_size(const std::string& label) override;
  bool set_view_bounds(const std::string& label, LogicalPoint position, LogicalSize size) override;
  bool show_view(const std::string& label) override;
  bool hide_view(const std::string& label) override;
  bool focus_view(const std::string& label) override;
  bool eval(const std::string& label, const std::string& script) override;
  bool navigate(const std::string& label, const std::string& url) override;
  bool reload(const std::string& label) override;
  bool print(const std::string& label) override;
  bool set_zoom(const std::string& label, double factor) override;
  bool close_view(const std::string& label) override;
  std::optional<UserInput> last_input(const std::string& label) override;
  bool give_press(const std::string& label) override;
  bool carry_press(const std::string& label, const std::string& url,
                   const UserInput& press) override;
  // Menus, clipboard, opener, window commands and view history.
  bool popup_menu(const std::string& window_label, const Menu& menu) override;
  bool clipboard_write_text(const std::string& text) override;
  bool open_external(const std::string& url) override;
  bool minimize_window(const std::string& label) override;
  bool set_fullscreen(const std::string& label, bool fullscreen) override;
  bool go_back(const std::string& label) override;
  bool go_forward(const std::string& label) override;

  // Downloads.
  bool reveal_file(const std::string& path) override;

  // Menu bar.
  bool set_menu_bar(const std::string& window_label, const Menu& menu) override;

  void post_main(std::function<void()> task) override;
  bool spawn_thread(std::function<void()> body, std::size_t stack_bytes) override;
  void sleep_ms(std::uint64_t ms) override;
  std::uint64_t now_ms() override;
  std::uint64_t steady_ms() override;
  std::optional<std::string> app_data_dir() override;
  bool build_updater(const UpdaterSettings& settings, const std::string& version,
                     std::uint64_t timeout_s) override;
  UpdateCheck check_update() override;
  std::optional<std::string> download_update(const UpdateOffer& offer,
                                             const UpdateChunkHandler& on_chunk) override;
  bool verify_update(const UpdateOffer& offer, const std::string& bytes) override;
  bool install_update(const UpdateOffer& offer, const std::string& bytes) override;
  bool restart_app() override;
  void confirm_update() override;

  // Window placement.
  void set_content_position(const std::string& label, PhysicalPoint content);
  std::optional<PhysicalPoint> content_position(const std::string& label) override;
  bool set_window_position(const std::string& label, LogicalPoint position) override;

  // Notifications and badge.
  struct FakeNotification {
    std::int32_t id = 0;
    std::string title;
    std::string body;
  };
  // The user acts on a notification, as the facility would report it.
  void notification_action(const NotificationAction& action);
  std::vector<FakeNotification> notifications();  // shown, in order
  std::optional<std::uint32_t> badge();           // none: no badge shown
  void add_notification_listener(std::function<void(const NotificationAction&)> listener) override;
  bool show_notification(std::int32_t id, const std::string& title,
                         const std::string& body) override;
  bool set_badge_count(std::optional<std::uint32_t> count) override;

  // File dialog.
  void pick_file(FileDialogSpec spec, FileDialogAnswer on_answer) override;

 private:
  // Records the operation; false when the test made it fail.
  bool op(const std::string& name, const std::string& details);
  bool view_op(const std::string& name, const std::string& label, const std::string& details = "");
  bool window_op(const std::string& name, const std::string& label);

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> ops_;
  std::function<void(const std::string&)> op_hook_;
  std::set<std::string> failing_;
  std::vector<std::string> facilities_;
  std::map<std::string, FakeWindow> windows_;
  std::map<std::string, FakeView> views_;
  std::map<std::string, std::function<void(const PageLoad&)>> closed_load_handlers_;
  std::vector<std::string> view_order_;
  std::deque<std::function<void()>> queue_;
  std::map<std::string, std::vector<std::function<void(const std::string&)>>> listeners_;
  std::optional<Bridge> bridge_;
  std::function<void(const std::string&)> menu_handler_;
  std::function<void(const ViewProcessEnd&)> process_end_handler_;
  SecondInstanceHandler second_instance_;
  std::optional<int> exit_code_;
  std::optional<std::string> data_dir_;
  std::uint64_t now_ = 1'700'000'000'000;
  std::uint64_t steady_ = kSteadyStart;  // moves with `advance` only, never with `set_now`

  PressRecord presses_;
  std::uint64_t view_ids_ = 0;
  int live_threads_ = 0;
  bool stopping_ = false;
  UpdaterScript updater_;
  std::multiset<std::uint64_t> sleepers_;  // wake-up times of threads in sleep_ms
  int asleep() const;                      // sleepers whose time has not come; mutex_ held
  // Menus and clipboard.
  std::vector<Menu> popups_;
  std::optional<std::string> clipboard_;

  // Notifications and badge.
  std::vector<std::function<void(const NotificationAction&)>> notification_listeners_;
  std::vector<FakeNotification> notifications_;
  std::optional<std::uint32_t> badge_;

  // File dialog.
  std::optional<FileDialogAnswer> dialog_answer_;

  // Menu bar.
  std::vector<std::pair<std::string, Menu>> menu_bars_;
};

}  // namespace orvane::fake

// The Linux platform: GTK 3 windows holding WebKitGTK views.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace orvane {
namespace gtk {
// Declared only, so that users of this header do not pull in GTK, WebKit and X11 headers. The
// price is that the constructor and destructor must be defined where Shell is complete.
struct Shell;
}

// A thin front over gtk::Shell, which holds all the state. Windows and views are named by label
// and looked up afresh on each call, so callers never hold a pointer to a record that may be gone.
class GtkPlatform final : public Platform {
 public:
  // The process's arguments: a second launch forwards them to the running instance.
  GtkPlatform(int argc, char** argv);
  ~GtkPlatform() override;
  // Copying is ruled out because the Shell has one owner; declaring these also leaves the class
  // without a move.
  GtkPlatform(const GtkPlatform&) = delete;
  GtkPlatform& operator=(const GtkPlatform&) = delete;

  // The handler is stored together with the flag under one lock, so a reader holding it cannot see
  // one without the other.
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
  // Must be called on the thread that constructed the platform. Handlers and facilities are best
  // registered before it.
  RunResult run(const AppContext& ctx, SetupStep setup) override;
  void exit_app(int code) override;

  void listen_event(const std::string& name,
                    std::function<void(const std::string& payload)> listener) override;

  // From here on, a bool result is false for an unknown label. For plain commands such as
  // show_window, true says that the window was found and the request made, not that the desktop
  // has carried it out.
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
  // Queries return an optional so that "no such window" stays distinct from a real answer such as
  // false or zero.
  std::optional<PhysicalSize> inner_size(const std::string& label) override;
  std::optional<double> scale_factor(const std::string& label) override;
  std::optional<PhysicalPoint> outer_position(const std::string& label) override;
  std::optional<bool> is_focused(const std::string& label) override;
  std::optional<bool> is_fullscreen(const std::string& label) override;
  bool start_window_drag(const std::string& label) override;
  bool toggle_maximize(const std::string& label) override;

  // The position and size are logical, whereas view_size answers in physical pixels; convert
  // before comparing the two.
  bool add_child_view(const std::string& window_label, ViewBuilder builder, LogicalPoint position,
                      LogicalSize size) override;
  bool view_exists(const std::string& label) override;
  std::vector<std::string> all_views() override;
  std::optional<std::string> view_window(const std::string& label) override;
  // An empty string is a view without an address yet; nullopt is an unknown label.
  std::optional<std::string> view_url(const std::string& label) override;
  std::optional<PhysicalSize> view_size(const std::string& label) override;
  bool set_view_bounds(const std::string& label, LogicalPoint position, LogicalSize size) override;
  bool show_view(const std::string& label) override;
  bool hide_view(const std::string& label) override;
  bool focus_view(const std::string& label) override;
  // Fire and forget: nothing the script returns or throws comes back.
  bool eval(const std::string& label, const std::string& script) override;
  bool navigate(const std::string& label, const std::string& url) override;
  bool reload(const std::string& label) override;
  bool print(const std::string& label) override;
  // The factor must be greater than zero, with 1.0 as normal size and 1.5 as half as large again.
  bool set_zoom(const std::string& label, double factor) override;
  // Destroys the web view along with its record, so later calls with the label find nothing until
  // a view is created under it again.
  bool close_view(const std::string& label) override;
  std::optional<UserInput> last_input(const std::string& label) override;
  bool give_press(const std::string& label) override;
  // False for an address that cannot be parsed as well as for an unknown view.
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

  // Window placement.
  std::optional<PhysicalPoint> content_position(const std::string& label) override;
  // Takes logical units while content_position gives physical ones, so a position read there
  // cannot be passed back here unconverted.
  bool set_window_position(const std::string& label, LogicalPoint position) override;

  // Queues the task and gives no result back, unlike the window and view calls, which wait for
  // theirs.
  void post_main(std::function<void()> task) override;
  bool spawn_thread(std::function<void()> body, std::size_t stack_bytes = 0) override;
  void sleep_ms(std::uint64_t ms) override;
  std::uint64_t now_ms() override;
  std::uint64_t steady_ms() override;
  std::optional<std::string> app_data_dir() override;

  // Notifications and badge.
  void add_notification_listener(std::function<void(const NotificationAction&)> listener) override;
  bool show_notification(std::int32_t id, const std::string& title,
                         const std::string& body) override;
  bool set_badge_count(std::optional<std::uint32_t> count) override;

  // File dialog.
  void pick_file(FileDialogSpec spec, FileDialogAnswer on_answer) override;

  // Updater.
  bool build_updater(const UpdaterSettings& settings, const std::string& version,
                     std::uint64_t timeout_s) override;
  UpdateCheck check_update() override;
  std::optional<std::string> download_update(const UpdateOffer& offer,
                                             const UpdateChunkHandler& on_chunk) override;
  bool verify_update(const UpdateOffer& offer, const std::string& bytes) override;
  bool install_update(const UpdateOffer& offer, const std::string& bytes) override;
  bool restart_app() override;
  void confirm_update() override;

  // Opener.

 private:
  // Held by pointer so that its address stays fixed: the event handler, the X event filter and
  // timers keep that raw address as their callback data.
  std::unique_ptr<gtk::Shell> shell_;
};

}  // namespace orvane

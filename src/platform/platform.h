// What the program needs of a window shell and its facilities. The Linux backend lives in gtk/;
// the unit tests use an in-memory one.
//
// Rules every backend keeps:
// - Windows and views are found by label. Getters report physical pixels; placement takes logical
//   pixels.
// - Every operation may be called from any thread; the backend carries it out on the main thread,
//   and a getter called elsewhere waits for the answer.
// - The backend never calls back into the program from inside one of these calls: events are
//   queued on the main loop and delivered after the call returns.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/url.h"
#include "core/config.h"
#include "frame/menu_model.h"

namespace orvane {

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
struct PhysicalPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// A scale factor that is unreadable, or not a positive finite number, counts as 1.0: it would
// turn every size and place into nonsense.
inline double usable_scale(std::optional<double> scale) {
  double s = scale.value_or(1.0);
  return s > 0 && std::isfinite(s) ? s : 1.0;
}
// Logical size of a physical one.
inline LogicalSize to_logical(PhysicalSize size, std::optional<double> scale) {
  double s = usable_scale(scale);
  return {size.width / s, size.height / s};
}

enum class WindowEventKind {
  kResized,
  kMoved,
  kScaleChanged,
  kFocusGained,
  kFocusLost,
  kCloseRequested,
  kDestroyed
};
struct WindowEvent {
  std::string label;
  WindowEventKind kind;
};

// A load that fails before reaching its page (no network, no answer, a refused certificate)
// leaves a page of the application's own scheme in place rather than the engine's error page,
// and calls that page's `window.ovLoadFailed()`.
enum class LoadPhase { kStarted, kFinished };
struct PageLoad {
  std::string label;
  std::string url;
  LoadPhase phase;
};

// A view's web process ended: it crashed, or the engine ended it (a page that goes to a `file:`
// address does that). What the backend saw of the view: the address of its last load that
// finished without failing (empty when none has), and how many times in a row its process has
// ended since that load, this time included.
struct ViewProcessEnd {
  std::string label;
  std::string last_finished_url;
  std::uint32_t ends_in_row = 1;
};

struct DownloadEvent {
  enum class Kind { kRequested, kFinished } kind = Kind::kRequested;
  std::string url;
  std::string path;  // proposed destination (may be changed), or the written file
  bool success = false;
};

enum class NewWindowAnswer { kAllow, kDeny };

// One press of the user's: a mouse button, a key other than a lone modifier, or a touch that
// begins. Whose it is gets decided once, where it lands (frame/presses.h): a view's when it lands
// in the view (what the engine draws over its page included: its script dialogs, a date field's
// calendar) or inside a window that the engine opened for its page while that is open (a list's
// options, a file chooser, a colour chooser, its print dialog and that dialog's own), or when it
// chooses an item of our menu that clicks a control of the page (`give_press`); no page's anywhere
// else. Each physical press is one: a key is one press from its press to its release, wherever
// the keyboard goes in the application meanwhile (and a key already down when the keyboard comes
// back is no new one), and an event the engine hands back to the toolkit is the press it comes
// from. It buys one action, by its number, across the whole application.
struct UserInput {
  std::uint64_t serial = 0;  // the press's own number, growing with each press in the application
  std::uint64_t at_ms = 0;   // when it came, on the `steady_ms` clock
  bool in_print_dialog = false;  // given in the engine's print dialog for the view's page
  // It goes on from the action that spent it, which continues here: the load of a link routed
  // into another view, or the first load of the window that the press opened.
  bool carried = false;
};

// What the engine tells of a navigation it asks a view's policy about.
struct Navigation {
  Url url;
  std::string method = "GET";  // upper case
  bool user_gesture = false;   // the user clicked or typed for it
  bool redirect = false;
  // Whether it loads the view's own page rather than one of its frames; nothing when the engine
  // does not say (WebKitGTK asks alike for both, and tells only a server redirect of the view's
  // own load apart).
  std::optional<bool> main_frame;
  // For a server redirect of the view's own load, the addresses that load went through before
  // this one, the one it started with first.
  std::vector<Url> load_steps;
  // The user's press that started this navigation, or the view's own load it redirects
  // (frame/press_binding.h): the press of a link or a form in a document of the portal whose
  // every ancestor is one too, this being the first navigation to its address and target after
  // it. Nothing when no such press did.
  std::optional<UserInput> pressed;
  // It asks for a window of its own that the page opens, not a load of the view itself. The
  // new-window policy is asked before such a window is made.
  bool new_window = false;
  // The page asking is the one in such a window, or it loads in one: the user's presses in that
  // window are not the view's; only one that the window's own navigation carries counts there.
  bool from_opened_window = false;
};

// A web view not yet added to a window.
struct ViewBuilder {
  std::string label;
  std::string url;
  std::string user_agent;
  std::vector<std::string> init_scripts;  // document start, top frame, page world, in order
  bool file_drop = true;                  // the shell's own handling of dropped files
  bool follow_window_size = false;
  std::function<bool(const Navigation&)> navigation_policy;             // none: allow
  std::function<NewWindowAnswer(const Navigation&)> new_window_policy;  // none: deny
  std::function<bool(DownloadEvent&)> download_handler;                 // none: refuse downloads
  // The page asks to print (`window.print()`, from its top frame or any frame): true lets the
  // engine show its print dialog. None: refused.
  std::function<bool()> print_request;
  std::function<void(const PageLoad&)> on_page_load;
  // Web process sharing. Views naming the same group share one web process, as a browser does
  // for the pages of one site; an empty group gets a process of its own.
  std::string process_group;
  // False for a view nobody looks at (the 1x1 watch view): the backend may leave out what only
  // drawing it would need.
  bool shown_to_user = true;
};

// One message of a page to the program, as the bridge's relay script posted it.
struct BridgeCall {
  std::string view_label;    // the sending view
  std::string window_label;  // its window
  std::string page_url;      // the view's current main-frame address, read when the message came
  std::string text;          // the text the relay posted
};

// The command bridge, all of it given by the program. The backend adds `page_script` to the page
// world and `relay_script` to the isolated world named `world`, both at document start in the top
// frame only, and registers a message handler with reply named `handler_name` in that world
// alone. Each message is handed to `on_call` on the main thread, after the engine's callback has
// returned, and the text it gives back is the reply to the relay.
struct Bridge {
  std::string page_script;
  std::string relay_script;
  std::string world;
  std::string handler_name;
  std::function<std::string(const BridgeCall&)> on_call;
};

// Which links and forms the user presses in the documents the program trusts, told from those
// documents' own events by the program's script in an isolated world of its own, which no page
// script can reach or imitate. The backend adds `script` to the world `world` at document start
// in every frame, top or not, whose document matches one of `documents` (the engine's
// user-content patterns, such as "https://*.example.com/*"), and registers a message handler
// named `handler_name` in that world alone. Each message is a press report
// (frame/press_binding.h): the backend keeps one binding per web view, feeds it the reports with
// the press given for the view the user pressed in, the view's navigation decisions and its load
// events, and gives each navigation the press it carries as `Navigation::pressed`.
struct PressWatch {
  std::string script;
  std::string world;
  std::string handler_name;
  std::vector<std::string> documents;
};

struct WindowStateSettings {
  std::string file_name;
  std::vector<std::string> excluded_labels;
};

// A user's action on a native notification: "tap" for a click on the notification itself, with
// the number the notification was shown with when the action concerns one.
struct NotificationAction {
  std::string action;
  std::optional<std::int32_t> id;
};
inline constexpr std::string_view kNotificationTap = "tap";
// The last notifications shown that stay clickable, also from the notification server's history
// after they closed: the backend remembers this many of them, the program their targets.
inline constexpr std::size_t kNotificationsKept = 500;

// File dialog.
struct FileDialogSpec {
  std::string filter_name;
  std::vector<std::string> extensions;  // without dots; a name matches them in any case
  std::string parent_window;            // label of the window it is modal to, when that exists
};
// The chosen file's path, or nothing when the dialog was cancelled.
using FileDialogAnswer = std::function<void(std::optional<std::string> path)>;

using SecondInstanceHandler =
    std::function<void(const std::vector<std::string>& args, const std::string& cwd)>;
// Returns an error description, or nothing on success.
using SetupStep = std::function<std::optional<std::string>()>;

// What the update manifest holds for the running version.
struct UpdateCheck {
  enum class Kind { kError, kNone, kOffer } kind = Kind::kError;
  UpdateOffer offer;  // with kOffer
};
// Called for each received chunk of a release with its length and the answer's "Content-Length"
// when the server sent one.
using UpdateChunkHandler =
    std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;

class Platform {
 public:
  virtual ~Platform() = default;

  // Facilities, registered in start-up order before `run`.
  virtual void use_single_instance(SecondInstanceHandler on_second) = 0;
  virtual void use_deep_links() = 0;
  virtual void use_opener() = 0;
  virtual void use_window_state(const WindowStateSettings& settings) = 0;
  virtual void use_notifications() = 0;
  virtual void use_clipboard() = 0;
  virtual void use_file_dialog() = 0;
  virtual void use_updater() = 0;

  virtual void set_bridge(Bridge bridge) = 0;
  virtual void set_press_watch(PressWatch watch) = 0;
  virtual void set_menu_handler(std::function<void(const std::string& id)> handler) = 0;
  // Called for every view whose web process ended; the view stays blank until it is navigated.
  virtual void set_view_process_end_handler(std::function<void(const ViewProcessEnd&)> handler) = 0;
  // Initialises the facilities in registration order, runs `setup` once, then the event loop.
  // Returns the exit code, or an error description when the application could not be built.
  struct RunResult {
    bool ok = true;
    int exit_code = 0;
    std::string error;
  };
  virtual RunResult run(const AppContext& ctx, SetupStep setup) = 0;
  virtual void exit_app(int code) = 0;

  // Application events ("deep-link://new-url" carries a JSON list of addresses).
  virtual void listen_event(const std::string& name,
                            std::function<void(const std::string& payload)> listener) = 0;

  // Windows.
  virtual bool create_window(const WindowSpec& spec) = 0;
  virtual bool window_exists(const std::string& label) = 0;
  virtual bool set_window_event_handler(const std::string& label,
                                        std::function<void(const WindowEvent&)> handler) = 0;
  virtual bool set_title(const std::string& label, const std::string& title) = 0;
  virtual bool show_window(const std::string& label) = 0;
  virtual bool hide_window(const std::string& label) = 0;
  virtual bool focus_window(const std::string& label) = 0;
  virtual bool unminimize_window(const std::string& label) = 0;
  virtual bool close_window(const std::string& label) = 0;
  virtual std::optional<PhysicalSize> inner_size(const std::string& label) = 0;
  virtual std::optional<double> scale_factor(const std::string& label) = 0;
  virtual std::optional<PhysicalPoint> outer_position(const std::string& label) = 0;
  virtual std::optional<bool> is_focused(const std::string& label) = 0;
  virtual std::optional<bool> is_fullscreen(const std::string& label) = 0;
  // The window shell's own commands from a page's drag region: move the window with the pointer
  // while the button or the touch that was pressed in it is still down; maximise or restore it.
  virtual bool start_window_drag(const std::string& label) = 0;
  virtual bool toggle_maximize(const std::string& label) = 0;

  // Views. A window created with a page has a frame view of the same label.
  virtual bool add_child_view(const std::string& window_label, ViewBuilder builder,
                              LogicalPoint position, LogicalSize size) = 0;
  virtual bool view_exists(const std::string& label) = 0;
  virtual std::vector<std::string> all_views() = 0;
  virtual std::optional<std::string> view_window(const std::string& label) = 0;
  virtual std::optional<std::string> view_url(const std::string& label) = 0;
  virtual std::optional<PhysicalSize> view_size(const std::string& label) = 0;
  virtual bool set_view_bounds(const std::string& label, LogicalPoint position,
                               LogicalSize size) = 0;
  virtual bool show_view(const std::string& label) = 0;
  virtual bool hide_view(const std::string& label) = 0;
  virtual bool focus_view(const std::string& label) = 0;
  virtual bool eval(const std::string& label, const std::string& script) = 0;
  virtual bool navigate(const std::string& label, const std::string& url) = 0;
  virtual bool reload(const std::string& label) = 0;
  virtual bool print(const std::string& label) = 0;
  virtual bool set_zoom(const std::string& label, double factor) = 0;
  virtual bool close_view(const std::string& label) = 0;
  // The user's press given for the view (`UserInput`, or one given to it by `give_press`) that
  // the document it shows may act on, while it is the user's newest press in the application:
  // none before any, none once the user has pressed anything else anywhere, none once the view
  // has committed another document since, none when there is no such view. Taken from the input
  // events, never from a page.
  virtual std::optional<UserInput> last_input(const std::string& label) = 0;

  // The user's newest press chose an item of the application's own menus that clicks a control of
  // the view's page: the press becomes that page's, as one given in it. Once per press: a menu
  // key's auto-repeat chooses again with no new press. False when there is no such view or
  // press, or it chose an item already.
  virtual bool give_press(const std::string& label) = 0;
  // The program routed the navigation that `press` started in another view to this one (a link
  // into another space): the view's next navigation to `url` goes on with that press, as the
  // pressed navigation's own load would (`Navigation::pressed`). Call it before navigating there.
  virtual bool carry_press(const std::string& label, const std::string& url,
                           const UserInput& press) = 0;

  // Menus, clipboard, opener, window commands and view history of the user's actions.
  // Pops the menu up over the window at the pointer, tied to the user's newest press kept by the
  // window's views (the click, key or touch that asked for it); the chosen item's id reaches the
  // menu handler after this call has returned.
  virtual bool popup_menu(const std::string& window_label, const Menu& menu) = 0;
  virtual bool clipboard_write_text(const std::string& text) = 0;
  // Hands the address to the system's default handler for its scheme. Call it only through the
  // opener gate (frame/opener.h), which decides what may leave the application.
  virtual bool open_external(const std::string& url) = 0;
  virtual bool minimize_window(const std::string& label) = 0;
  virtual bool set_fullscreen(const std::string& label, bool fullscreen) = 0;
  virtual bool go_back(const std::string& label) = 0;
  virtual bool go_forward(const std::string& label) = 0;

  // Downloads.
  // Shows the file selected in the system's file manager, or at least opens its folder.
  virtual bool reveal_file(const std::string& path) = 0;

  // Menu bar.
  // Installs the application's menu bar in the window, replacing the one before with all its
  // keys. A window that does not exist yet gets the bar when it is created. Each action and check
  // item's accelerators (frame/accelerators.h), and a predefined item's, work in every window of
  // the application, except keys marked for the focus, which are only shown; a chosen item's id
  // reaches the menu handler. Setting a check mark never counts as choosing the item.
  virtual bool set_menu_bar(const std::string& window_label, const Menu& menu) = 0;

  // Window placement.
  // Screen position of the top-left corner of the window's page: below a title bar or menu bar
  // that the shell draws above the page, the window's own corner where the page is drawn under
  // its title bar.
  virtual std::optional<PhysicalPoint> content_position(const std::string& label) = 0;
  virtual bool set_window_position(const std::string& label, LogicalPoint position) = 0;

  // Threads and time.
  virtual void post_main(std::function<void()> task) = 0;
  virtual bool spawn_thread(std::function<void()> body, std::size_t stack_bytes = 0) = 0;
  virtual void sleep_ms(std::uint64_t ms) = 0;
  virtual std::uint64_t now_ms() = 0;  // wall clock, milliseconds since the Unix epoch
  // Milliseconds on a clock that never steps back, from an arbitrary start: ages and intervals.
  virtual std::uint64_t steady_ms() = 0;

  // The application data directory ($XDG_DATA_HOME/<bundle id> on Linux), when known.
  virtual std::optional<std::string> app_data_dir() = 0;

  // Notifications and badge.
  // The user's actions on the native notifications shown; may be called on a thread of the
  // notification facility.
  virtual void add_notification_listener(
      std::function<void(const NotificationAction&)> listener) = 0;
  // Shows a notification under the program's own number `id`, numbers growing with each one;
  // the texts are plain text.
  virtual bool show_notification(std::int32_t id, const std::string& title,
                                 const std::string& body) = 0;
  // The application's unread badge: a count, or none to clear it.
  virtual bool set_badge_count(std::optional<std::uint32_t> count) = 0;

  // File dialog. Shows a dialog that asks for one file; its answer goes to `on_answer` on a
  // thread of its own, once, also when the dialog could not be shown (as a cancel).
  virtual void pick_file(FileDialogSpec spec, FileDialogAnswer on_answer) = 0;

  // Updater. The update task builds, checks, downloads and verifies off the main thread; the
  // restart action installs and restarts on it.
  // Prepares the updater of this installation from the built-in settings, for `version`, with a
  // request timeout; false when this installation cannot update itself (one the application does
  // not manage: a system package, a read-only place).
  virtual bool build_updater(const UpdaterSettings& settings, const std::string& version,
                             std::uint64_t timeout_s) = 0;
  // Reads the manifest: an offer only for a version newer than the running one.
  virtual UpdateCheck check_update() = 0;
  virtual std::optional<std::string> download_update(const UpdateOffer& offer,
                                                     const UpdateChunkHandler& on_chunk) = 0;
  virtual bool verify_update(const UpdateOffer& offer, const std::string& bytes) = 0;
  // Puts the release in place beside the running one; the running one stays as it is on failure.
  virtual bool install_update(const UpdateOffer& offer, const std::string& bytes) = 0;
  // Starts the installed release in place of this process, which then ends; returns false when
  // the new one could not be started, and the installed release is then dropped.
  virtual bool restart_app() = 0;
  // Called once the main window is shown: a release started by a restart has proven it runs and
  // becomes the installed version. Does nothing in any other process.
  virtual void confirm_update() = 0;
};

}  // namespace orvane

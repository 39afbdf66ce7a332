// GtkPlatform: every call is carried out on the main thread (see threads.cpp) by the functions
// of shell.h.
#include "platform/gtk/gtk_platform.h"

#include <chrono>
#include <utility>

#include "platform/gtk/shell.h"

namespace orvane {

using gtk::find_view;
using gtk::find_window;
using gtk::on_main;
using gtk::ViewRec;
using gtk::WindowRec;

namespace {

// Runs `f` on the window or view with that label, on the main thread; false (or nothing) when
// there is none.
template <class F>
auto on_window(gtk::Shell& s, const std::string& label, F f) {
  // The return type is spelled out because `return {}` gives the compiler nothing to deduce from.
  // It is f's own type, so for a missing window a lambda returning bool yields false and one
  // returning an optional yields nullopt. Everything is captured by reference, which relies on
  // on_main finishing the task before it returns.
  return on_main(s, [&]() -> decltype(f(std::declval<WindowRec&>())) {
    // The lookup belongs inside the main-thread task: a window closed while the call was waiting
    // its turn is then found missing, where a pointer fetched earlier would dangle.
    WindowRec* w = find_window(s, label);
    if (w == nullptr) return {};
    return f(*w);
  });
}

// View counterpart of on_window. The view's label is enough, without its window's, and `f` must
// return a type that `{}` can build, with the empty value meaning "no such view".
template <class F>
auto on_view(gtk::Shell& s, const std::string& label, F f) {
  return on_main(s, [&]() -> decltype(f(std::declval<ViewRec&>())) {
    ViewRec* v = find_view(s, label);
    if (v == nullptr) return {};
    return f(*v);
  });
}

}  // namespace

// The argument array is kept as a pointer, so it has to outlive the platform, as main's own does.
GtkPlatform::GtkPlatform(int argc, char** argv) : shell_(std::make_unique<gtk::Shell>()) {
  shell_->argc = argc;
  shell_->argv = argv;
  // Whichever thread constructs the platform is recorded as the main one, so construct it on the
  // thread that will call run().
  shell_->main_thread = std::this_thread::get_id();
}

// Defaulted here and not in the header because deleting the Shell needs its full definition, which
// only shell.h gives.
GtkPlatform::~GtkPlatform() = default;

// --- facilities ---

void GtkPlatform::use_single_instance(SecondInstanceHandler on_second) {
  // The registration calls do not hop to the main thread; they write under registry_mutex on the
  // caller's thread instead. Code that reads these fields elsewhere must take the same mutex, as
  // connect_press_watch does.
  std::lock_guard<std::mutex> lock(shell_->registry_mutex);
  shell_->facilities.emplace_back("single_instance");
  shell_->single_instance = true;
  shell_->on_second = std::move(on_second);
}

void GtkPlatform::use_deep_links() {
  std::lock_guard<std::mutex> lock(shell_->registry_mutex);
  // Names are appended without a check for duplicates, so a second call lists the facility twice.
  shell_->facilities.emplace_back("deep_links");
  shell_->deep_links = true;
}

// Only the name is recorded. open_external does not look at it, so this call is not what makes
// opening work.
void GtkPlatform::use_opener() {
  std::lock_guard<std::mutex> lock(shell_->registry_mutex);
  shell_->facilities.emplace_back("opener");
}

void GtkPlatform::use_window_state(const WindowStateSettings& settings) {
  std::lock_guard<std::mutex> lock(shell_->registry_mutex);
  shell_->facilities.emplace_back("window_state");
  // The settings are copied, so the caller's object may go away afterwards; a later call replaces
  // them.
  shell_->window_state = settings;
}

void GtkPlatform::use_notifications() {
  std::lock_guard<std::mutex> lock(shell_->registry_mutex);
  shell_->facilities.emplace_back("notifications");
}

void GtkPlatform::use_clipboard() {
  std::lock_guard<std::mutex> lock(shell_->registry_mutex);
  shell_->facilities.emplace_back("clipboard");
}

void GtkPlatform::use_file_dialog() {
  std::lock_guard<std::mutex> lock(shell_->registry_mutex);
  shell_->facilities.emplace_back("file_dialog");
}

void GtkPlatform::use_updater() {
  std::lock_guard<std::mutex> lock(shell_->registry_mutex);
  shell_->facilities.emplace_back("updater");
}

void GtkPlatform::set_bridge(Bridge bridge) {
  std::lock_guard<std::mutex> lock(shell_->registry_mutex);
  shell_->bridge = std::move(bridge);
}

// connect_press_watch copies the watch when it wires up a view, and connects nothing if the script
// is empty. Set it before views are connected: those already wired keep the script they were
// given.
void GtkPlatform::set_press_watch(PressWatch watch) {
  std::lock_guard<std::mutex> lock(shell_->registry_mutex);
  shell_->press_watch = std::move(watch);
}

void GtkPlatform::set_menu_handler(std::function<void(const std::string& id)> handler) {
  std::lock_guard<std::mutex> lock(shell_->registry_mutex);
  // There is one handler, not a list: setting another drops the one before, unlike
  // add_notification_listener, which accumulates.
  shell_->menu_handler = std::move(handler);
}

void GtkPlatform::set_view_process_end_handler(std::function<void(const ViewProcessEnd&)> handler) {
  std::lock_guard<std::mutex> lock(shell_->registry_mutex);
  shell_->process_end_handler = std::move(handler);
}

Platform::RunResult GtkPlatform::run(const AppContext& ctx, SetupStep setup) {
  // Called directly, without on_main, so the caller must already be on the main thread.
  return gtk::run_application(*shell_, ctx, std::move(setup));
}

void GtkPlatform::exit_app(int code) {
  on_main(*shell_, [&] { gtk::exit_application(*shell_, code); });
}

void GtkPlatform::listen_event(const std::string& name,
                               std::function<void(const std::string& payload)> listener) {
  gtk::add_listener(*shell_, name, std::move(listener));
}

// --- windows ---

bool GtkPlatform::create_window(const WindowSpec& spec) {
  return on_main(*shell_, [&] { return gtk::create_window(*shell_, spec); });
}

bool GtkPlatform::window_exists(const std::string& label) {
  // The lambda's true can only come from a window that was found; the false comes from on_window's
  // empty value.
  return on_window(*shell_, label, [](WindowRec&) { return true; });
}

bool GtkPlatform::set_window_event_handler(const std::string& label,
                                           std::function<void(const WindowEvent&)> handler) {
  return on_window(*shell_, label, [&](WindowRec& w) {
    // Replaces the window's previous handler. When the label is unknown this line is not reached,
    // and the handler is destroyed with the parameter.
    w.handler = std::move(handler);
    return true;
  });
}

bool GtkPlatform::set_title(const std::string& label, const std::string& title) {
  return on_window(*shell_, label, [&](WindowRec& w) {
    // Every state patch sets the title again; an unchanged one would still go to the X server
    // and the window manager.
    if (g_strcmp0(gtk_window_get_title(w.window), title.c_str()) != 0) {
      gtk_window_set_title(w.window, title.c_str());
    }
    // Also true when the title was already right: the result tells whether the window exists, not
    // whether anything changed.
    return true;
  });
}

bool GtkPlatform::show_window(const std::string& label) {
  return on_window(*shell_, label, [](WindowRec& w) {
    gtk_widget_show(GTK_WIDGET(w.window));
    return true;
  });
}

bool GtkPlatform::hide_window(const std::string& label) {
  return on_window(*shell_, label, [](WindowRec& w) {
    gtk_widget_hide(GTK_WIDGET(w.window));
    return true;
  });
}

bool GtkPlatform::focus_window(const std::string& label) {
  return on_window(*shell_, label, [this](WindowRec& w) {
    // Unqualified, yet found in orvane::gtk through its Shell argument. That works because this
    // class has no member of the same name to hide it.
    present_window(*shell_, w.window);
    return true;
  });
}

bool GtkPlatform::unminimize_window(const std::string& label) {
  return on_window(*shell_, label, [](WindowRec& w) {
    gtk_window_deiconify(w.window);
    return true;
  });
}

bool GtkPlatform::close_window(const std::string& label) {
  return on_window(*shell_, label, [&](WindowRec& w) {
    // The gtk:: prefix is required: inside a member function the plain name would find
    // GtkPlatform::close_window and stop looking. The record is not touched after this call.
    gtk::close_window(*shell_, w);
    return true;
  });
}

std::optional<PhysicalSize> GtkPlatform::inner_size(const std::string& label) {
  // The function is passed as it is and returns an optional itself, so nullopt means either an
  // unknown label or a size it could not give.
  return on_window(*shell_, label, gtk::window_inner_size);
}

std::optional<double> GtkPlatform::scale_factor(const std::string& label) {
  // The explicit return type matters. GTK returns an int, and with a deduced int a missing window
  // would come back as 0, turned into a present 0.0. With the optional it is nullopt, while a
  // scale of 2 becomes 2.0.
  return on_window(*shell_, label, [](WindowRec& w) -> std::optional<double> {
    return gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
  });
}

std::optional<PhysicalPoint> GtkPlatform::outer_position(const std::string& label) {
  return on_window(*shell_, label, gtk::window_outer_position);
}

std::optional<bool> GtkPlatform::is_focused(const std::string& label) {
  // As in scale_factor, the optional has to be named: a plain bool would make an unknown window
  // look like one that merely lacks focus.
  return on_window(*shell_, label, [](WindowRec& w) -> std::optional<bool> {
    return gtk_window_is_active(w.window) != FALSE;
  });
}

std::optional<bool> GtkPlatform::is_fullscreen(const std::string& label) {
  // Reads the flag kept in the window's record and does not ask GTK. set_fullscreen does not write
  // that flag, so a query straight after it may still give the old state.
  return on_window(*shell_, label,
                   [](WindowRec& w) -> std::optional<bool> { return w.fullscreen; });
}

bool GtkPlatform::start_window_drag(const std::string& label) {
  return on_window(*shell_, label, [&](WindowRec& w) {
    gtk::start_window_drag(*shell_, w);
    return true;
  });
}

bool GtkPlatform::toggle_maximize(const std::string& label) {
  return on_window(*shell_, label, [](WindowRec& w) {
    gtk::toggle_maximize(w);
    return true;
  });
}

// --- views ---

bool GtkPlatform::add_child_view(const std::string& window_label, ViewBuilder builder,
                                 LogicalPoint position, LogicalSize size) {
  return on_window(*shell_, window_label, [&](WindowRec& w) {
    // The builder is moved out here, which is fine because on_window runs the lambda at most once.
    ViewRec* v = gtk::create_view(*shell_, w, std::move(builder), false);
    // So false has two causes that the caller cannot tell apart: no such window, or a view that
    // could not be made.
    if (v == nullptr) return false;
    // Bounds need an existing view, hence the order. The result of set_bounds is dropped: once the
    // view is created the call reports success.
    gtk::set_bounds(*shell_, *v, position, size);
    return true;
  });
}

bool GtkPlatform::view_exists(const std::string& label) {
  return on_view(*shell_, label, [](ViewRec&) { return true; });
}

std::vector<std::string> GtkPlatform::all_views() {
  // The lambda returns by value, so the caller gets a copy taken on the main thread. A label in it
  // may be gone by the time it is used.
  return on_main(*shell_, [&] { return shell_->view_order; });
}

std::optional<std::string> GtkPlatform::view_window(const std::string& label) {
  return on_view(*shell_, label, [](ViewRec& v) -> std::optional<std::string> { return v.window; });
}

std::optional<std::string> GtkPlatform::view_url(const std::string& label) {
  return on_view(*shell_, label, [](ViewRec& v) -> std::optional<std::string> {
    const gchar* uri = webkit_web_view_get_uri(v.web);
    // WebKit gives null for a view that has loaded nothing yet. That becomes an empty string,
    // which keeps nullopt for an unknown label. The text is copied because the web view owns it.
    return std::string(uri != nullptr ? uri : "");
  });
}

std::optional<PhysicalSize> GtkPlatform::view_size(const std::string& label) {
  return on_view(*shell_, label, [&](ViewRec& v) { return gtk::view_physical_size(*shell_, v); });
}

bool GtkPlatform::set_view_bounds(const std::string& label, LogicalPoint position,
                                  LogicalSize size) {
  return on_view(*shell_, label,
                 [&](ViewRec& v) { return gtk::set_bounds(*shell_, v, position, size); });
}

bool GtkPlatform::show_view(const std::string& label) {
  // Showing and hiding are one operation with a flag: false brings the view back, true in
  // hide_view parks it. Its own result is passed on, so false need not mean an unknown label.
  return on_view(*shell_, label, [&](ViewRec& v) { return gtk::park_view(*shell_, v, false); });
}

bool GtkPlatform::hide_view(const std::string& label) {
  return on_view(*shell_, label, [&](ViewRec& v) { return gtk::park_view(*shell_, v, true); });
}

bool GtkPlatform::focus_view(const std::string& label) {
  return on_view(*shell_, label, [](ViewRec& v) {
    gtk_widget_grab_focus(GTK_WIDGET(v.web));
    return true;
  });
}

bool GtkPlatform::eval(const std::string& label, const std::string& script) {
  return on_view(*shell_, label, [&](ViewRec& v) {
    // The length is passed explicitly, so the script is not cut at a NUL byte. With no callback,
    // the script's result and any exception are discarded; evaluation is asynchronous, and the
    // true below only means that the script was handed over.
    webkit_web_view_evaluate_javascript(v.web, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    return true;
  });
}

bool GtkPlatform::navigate(const std::string& label, const std::string& url) {
  return on_view(*shell_, label, [&](ViewRec& v) {
    // Only starts the load; a page that fails to load still gives true here.
    webkit_web_view_load_uri(v.web, url.c_str());
    return true;
  });
}

bool GtkPlatform::reload(const std::string& label) {
  return on_view(*shell_, label, [](ViewRec& v) {
    webkit_web_view_reload(v.web);
    return true;
  });
}

bool GtkPlatform::print(const std::string& label) {
  return on_view(*shell_, label, [&](ViewRec& v) {
    gtk::print_view(*shell_, v);
    return true;
  });
}

bool GtkPlatform::set_zoom(const std::string& label, double factor) {
  // Written as a negated comparison so that NaN is refused along with 0 and negatives: `factor <=
  // 0` is false for NaN and would let it through. Refused before the hop to the main thread.
  if (!(factor > 0)) return false;
  return on_view(*shell_, label, [&](ViewRec& v) {
    webkit_web_view_set_zoom_level(v.web, factor);
    return true;
  });
}

bool GtkPlatform::close_view(const std::string& label) {
  return on_view(*shell_, label, [](ViewRec& v) {
    gtk_widget_destroy(GTK_WIDGET(v.web));  // `v` is gone after this
    return true;
  });
}

std::optional<UserInput> GtkPlatform::last_input(const std::string& label) {
  // The press record knows views by number, not label, so the label is resolved first. The record
  // is updated by the main thread's event handler, and reading it there too needs no lock.
  return on_view(*shell_, label, [&](ViewRec& v) { return press_of(shell_->presses, v.id); });
}

bool GtkPlatform::give_press(const std::string& label) {
  return on_view(*shell_, label,
                 [&](ViewRec& v) { return press_chose_menu_item(shell_->presses, v.id); });
}

bool GtkPlatform::carry_press(const std::string& label, const std::string& url,
                              const UserInput& press) {
  // Parsed on the caller's thread, so a malformed address is refused without involving the main
  // thread. The lambda's reference to it stays valid because on_view waits.
  std::optional<Url> address = parse_url(url);
  if (!address) return false;
  return on_view(*shell_, label, [&](ViewRec& v) {
    gtk::carry_press_into(v, *address, press);
    return true;
  });
}

// --- menus, clipboard, opener, window commands and view history ---

bool GtkPlatform::popup_menu(const std::string& window_label, const Menu& menu) {
  return on_window(*shell_, window_label,
                   [&](WindowRec& w) { return gtk::popup_menu(*shell_, w, menu); });
}

bool GtkPlatform::set_menu_bar(const std::string& window_label, const Menu& menu) {
  // Uses on_main and not on_window: the label goes through unresolved, and gtk::set_menu_bar
  // decides what an unknown one means.
  return on_main(*shell_, [&] { return gtk::set_menu_bar(*shell_, window_label, menu); });
}

bool GtkPlatform::clipboard_write_text(const std::string& text) {
  return on_main(*shell_, [&] {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (clipboard == nullptr) return false;
    // The size is in bytes, as GTK expects for UTF-8, not in characters: "é" counts as 2. GTK
    // makes its own copy of the text.
    gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
    return true;
  });
}

bool GtkPlatform::open_external(const std::string& url) {
  return on_main(*shell_, [&] {
    // Asynchronous: the system's handler may take its time to start.
    g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, nullptr, nullptr);
    // No callback is given, so a failed launch goes unreported; true means only that the request
    // was made.
    return true;
  });
}

bool GtkPlatform::minimize_window(const std::string& label) {
  return on_window(*shell_, label, [](WindowRec& w) {
    gtk_window_iconify(w.window);
    return true;
  });
}

bool GtkPlatform::set_fullscreen(const std::string& label, bool fullscreen) {
  return on_window(*shell_, label, [&](WindowRec& w) {
    // Either call is a request to the window manager, which may carry it out later or not at all.
    if (fullscreen) {
      gtk_window_fullscreen(w.window);
    } else {
      gtk_window_unfullscreen(w.window);
    }
    return true;
  });
}

bool GtkPlatform::go_back(const std::string& label) {
  return on_view(*shell_, label, [](ViewRec& v) {
    webkit_web_view_go_back(v.web);
    return true;
  });
}

bool GtkPlatform::go_forward(const std::string& label) {
  return on_view(*shell_, label, [](ViewRec& v) {
    webkit_web_view_go_forward(v.web);
    return true;
  });
}

// --- downloads ---

bool GtkPlatform::reveal_file(const std::string& path) {
  return on_main(*shell_, [&] {
    gtk::reveal_file(path);
    return true;
  });
}

// --- threads and time ---

void GtkPlatform::post_main(std::function<void()> task) { gtk::post(std::move(task)); }

bool GtkPlatform::spawn_thread(std::function<void()> body, std::size_t stack_bytes) {
  return gtk::spawn(std::move(body), stack_bytes);
}

void GtkPlatform::sleep_ms(std::uint64_t ms) {
  // Blocks the calling thread. On the main thread that would also hold up events and every on_main
  // call waiting for it.
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::uint64_t GtkPlatform::now_ms() { return gtk::wall_clock_ms(); }

// Presses are stamped with this clock (see count_press), so a press's age must be worked out from
// it and not from now_ms, which can jump when the system time is set.
std::uint64_t GtkPlatform::steady_ms() { return gtk::steady_clock_ms(); }

std::optional<std::string> GtkPlatform::app_data_dir() { return gtk::data_dir(); }

// --- notifications and badge ---

void GtkPlatform::add_notification_listener(
    std::function<void(const NotificationAction&)> listener) {
  // Listeners are added to, not replaced, and there is no call here to remove one; whatever a
  // listener captures must live as long as it can be called.
  std::lock_guard<std::mutex> lock(shell_->registry_mutex);
  shell_->notification_listeners.push_back(std::move(listener));
}

bool GtkPlatform::show_notification(std::int32_t id, const std::string& title,
                                    const std::string& body) {
  return on_main(*shell_, [&] { return gtk::show_notification(*shell_, id, title, body); });
}

bool GtkPlatform::set_badge_count(std::optional<std::uint32_t> count) {
  return on_main(*shell_, [&] { return gtk::set_badge_count(*shell_, count); });
}

// --- file dialog ---

void GtkPlatform::pick_file(FileDialogSpec spec, FileDialogAnswer on_answer) {
  // The program is never called back from inside this call: the answer comes on its own thread.
  gtk::post([s = shell_.get(), spec = std::move(spec), on_answer = std::move(on_answer)]() mutable {
    // The task was posted, so the caller does not wait for the chooser. It holds a bare Shell
    // pointer, so the platform must outlive queued tasks. The lambda is mutable because its
    // captured spec and callback are moved out here.
    gtk::pick_file(*s, std::move(spec), std::move(on_answer));
  });
}

// --- window placement ---

std::optional<PhysicalPoint> GtkPlatform::content_position(const std::string& label) {
  return on_window(*shell_, label, gtk::window_content_position);
}

bool GtkPlatform::set_window_position(const std::string& label, LogicalPoint position) {
  return on_window(*shell_, label, [&](WindowRec& w) {
    gtk::move_window(w, position);
    return true;
  });
}

}  // namespace orvane

/*
 * Plays the part of a desktop shell for tests, keeping windows, views, presses, menus and
 * notifications as plain records in memory. Most operations of the program go through op, which
 * logs them and applies a forced failure, before they change the records; view_op and window_op
 * add a check that the target exists. Events travel the other way: a test calls an injector, which
 * copies the stored callback under the lock and runs it after unlocking. The one mutex is not
 * recursive, so it must be free before a callback or another locking method is called. Main-loop
 * tasks wait for pump or settle, and spawned threads sleep on a clock that the test moves.
 */
#include "fake/fake_platform.h"

#include <sstream>
#include <thread>
#include <utility>

namespace orvane::fake {
namespace {

// Uses the stream's default format, so log entries stay short: 68.0 gives "68" and 1.25 gives
// "1.25". Six significant digits are kept, so 1234567.0 gives "1.23457e+06".
std::string num(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

std::string point(LogicalPoint p) { return num(p.x) + "," + num(p.y); }

// Position first, then size: (68, 44) and 1212 by 770 give "68,44 1212x770". Tests compare this
// text with the log, so a change of format breaks them.
std::string bounds(LogicalPoint p, LogicalSize s) {
  return point(p) + " " + num(s.width) + "x" + num(s.height);
}

}  // namespace

FakePlatform::FakePlatform() = default;

// Detached threads hold a pointer to this object, so they have to be waited for before its members
// go.
FakePlatform::~FakePlatform() { stop_threads(); }

// Waits for the threads to return by themselves, so a thread body that blocks on something other
// than sleep_ms must have its own way to end. Queued main-loop tasks are not run here, and a body
// that waits for one would keep this call waiting.
void FakePlatform::stop_threads() {
  // Wake every sleeper, and keep later sleeps short, so detached threads can end before the
  // fake goes away. The application is over: its windows and views go, so a thread that lives
  // as long as a view (the watch) ends too.
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stays set for the rest of the object's life. The clocks do not move: this flag alone
    // releases the sleepers, and sleep_ms returns at once from now on.
    stopping_ = true;
    views_.clear();
    view_order_.clear();
    windows_.clear();
  }
  cv_.notify_all();
  std::unique_lock<std::mutex> lock(mutex_);
  // The wait gives up the mutex, which ending threads need in order to lower the count. A second
  // call finds the count at zero and returns, unless a thread was spawned in between.
  cv_.wait(lock, [&] { return live_threads_ == 0; });
}

std::vector<std::string> FakePlatform::ops() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ops_;
}

void FakePlatform::clear_ops() {
  std::lock_guard<std::mutex> lock(mutex_);
  ops_.clear();
}

void FakePlatform::fail(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  failing_.insert(name);
}

void FakePlatform::clear_failures() {
  std::lock_guard<std::mutex> lock(mutex_);
  failing_.clear();
}

// The log shows what was attempted, not what worked: with "eval" set to fail, an eval is still
// logged and the hook still sees it. Failures are matched on the bare name, so the details make no
// difference.
bool FakePlatform::op(const std::string& name, const std::string& details) {
  std::string entry = details.empty() ? name : name + " " + details;
  std::function<void(const std::string&)> hook;
  bool ok = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ops_.push_back(entry);
    // Copied so that it can run without the lock; a hook may then call back into the fake, for
    // example to read the log or close a view.
    hook = op_hook_;
    // Settled before the hook runs, so a hook that calls fail changes the next operation of that
    // name and not the one being reported.
    ok = failing_.count(name) == 0;
  }
  if (hook) hook(entry);
  return ok;
}

void FakePlatform::set_op_hook(std::function<void(const std::string& op)> hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  op_hook_ = std::move(hook);
}

// An operation on a missing view is logged and then reported as failed. The lookup comes after op,
// so a hook that closes the view makes the same call return false.
bool FakePlatform::view_op(const std::string& name, const std::string& label,
                           const std::string& details) {
  if (!op(name, details.empty() ? label : label + " " + details)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return views_.count(label) != 0;
}

// Works as view_op does, for windows. The entry holds just the name and the label; methods that
// log more call op and look the window up themselves.
bool FakePlatform::window_op(const std::string& name, const std::string& label) {
  if (!op(name, label)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return windows_.count(label) != 0;
}

// Tasks that the running tasks post are run as well, so a task that always posts itself again
// would keep this from returning.
int FakePlatform::pump() {
  int ran = 0;
  while (pump_one()) ++ran;
  return ran;
}

bool FakePlatform::pump_one() {
  std::function<void()> task;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.empty()) return false;
    // The task leaves the queue before it runs, so queued does not count it, and it runs without
    // the lock, so it may post tasks or call the platform.
    task = std::move(queue_.front());
    queue_.pop_front();
  }
  task();
  return true;
}

std::size_t FakePlatform::queued() {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

// Alternates between waiting for the threads and running tasks until both are quiet. Call it from
// the test's own thread: a spawned thread would count itself as live and awake, and would wait for
// itself without end.
int FakePlatform::settle() {
  int ran = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // A sleeper whose time has come counts as awake even before it has really woken, so a settle
      // right after advance waits for the work that the advance set off.
      cv_.wait(lock, [&] { return live_threads_ == asleep(); });
    }
    int now = pump();
    ran += now;
    // A pass that ran tasks is followed by another, because a task may have spawned a thread or
    // woken other work.
    if (now == 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      // The queue and the threads are looked at under one lock, so both are known to be quiet at
      // the same moment.
      if (queue_.empty() && live_threads_ == asleep()) return ran;
    }
  }
}

// Does not wait for the sleepers it wakes; call settle afterwards to let their work finish.
void FakePlatform::advance(std::uint64_t ms) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ += ms;
    steady_ += ms;
  }
  cv_.notify_all();
}

// Sleeps are measured on this clock too. With now at 1000, a sleep of 500 ends at 1500: setting
// 2000 ends it at once, and setting 0 makes it last until the clock reaches 1500 again.
void FakePlatform::set_now(std::uint64_t ms) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ = ms;
  }
  cv_.notify_all();
}

std::optional<std::string> FakePlatform::send_command(const std::string& view_label,
                                                      const std::string& name, const Json& args) {
  // view_url takes the lock itself, so it is called before any lock is held. The address sent
  // along is the one the view has at this moment.
  auto url = view_url(view_label);
  if (!url) return std::nullopt;
  // What the relay posts for a page's call.
  return send_call(view_label, to_compact(Json::array({name, to_compact(args), *url})));
}

std::optional<std::string> FakePlatform::send_call(const std::string& view_label,
                                                   const std::string& text) {
  BridgeCall call;
  std::function<std::string(const BridgeCall&)> on_call;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = views_.find(view_label);
    if (it == views_.end() || !bridge_) return std::nullopt;
    // The label, window and address come from the fake's own records, whatever the text claims, so
    // a test can send text that disagrees with them.
    call = {view_label, it->second.window, it->second.url, text};
    on_call = bridge_->on_call;
  }
  // Runs on the caller's thread without the lock, because handling a command usually leads back
  // into the platform.
  return on_call(call);
}

void FakePlatform::page_load(const std::string& label, const std::string& url, LoadPhase phase) {
  std::function<void(const PageLoad&)> handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = views_.find(label);
    if (it == views_.end()) return;
    // Both phases store the address, and they do so before the handler runs, so a handler that
    // asks for view_url gets the new one.
    it->second.url = url;
    // The press record goes by the view's number and not its label. It is updated before the
    // handler runs, so the handler already sees the press as dropped.
    if (phase == LoadPhase::kFinished) view_document_gone(presses_, it->second.id);
    handler = it->second.builder.on_page_load;
  }
  if (handler) handler(PageLoad{label, url, phase});
}

void FakePlatform::late_page_load(const std::string& label, const std::string& url,
                                  LoadPhase phase) {
  std::function<void(const PageLoad&)> handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Filled by close_view alone, so views that went with close_window or stop_threads get nothing
    // here. A newer view with the same label does not matter: the closed one's callback is still
    // called, and no record changes.
    auto it = closed_load_handlers_.find(label);
    if (it == closed_load_handlers_.end()) return;
    handler = it->second;
  }
  if (handler) handler(PageLoad{label, url, phase});
}

// Apart from the destroyed event, this delivers the event and changes no record: a test that wants
// a new size or focus sets it separately.
void FakePlatform::window_event(const std::string& label, WindowEventKind kind) {
  std::function<void(const WindowEvent&)> handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    // Copied before the erase below, which would destroy it together with the window.
    handler = it->second.handler;
    // The record is gone before the handler runs, so window_exists is already false there. The
    // window's views stay, unlike in close_window.
    if (kind == WindowEventKind::kDestroyed) windows_.erase(it);
  }
  if (handler) handler(WindowEvent{label, kind});
}

void FakePlatform::second_launch(std::vector<std::string> args, std::string cwd) {
  SecondInstanceHandler handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handler = second_instance_;
  }
  if (handler) handler(args, cwd);
}

void FakePlatform::emit_event(const std::string& name, const std::string& payload) {
  std::vector<std::function<void(const std::string&)>> listeners;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Works on a copy, so a listener may register another one; the new one is called from the next
    // event on. A name without listeners gives an empty list.
    listeners = listeners_[name];
  }
  for (auto& listener : listeners) listener(payload);
}

void FakePlatform::menu(const std::string& id) {
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handler = menu_handler_;
  }
  if (handler) handler(id);
}

void FakePlatform::user_input(const std::string& label, bool in_print_dialog) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Used as it stands when the label names no view; in_print_dialog then has no effect.
  PressLanding landing{PressPlace::kOurs};
  if (auto it = views_.find(label); it != views_.end()) {
    landing = {in_print_dialog ? PressPlace::kEngineWindow : PressPlace::kView, it->second.id,
               in_print_dialog};
  }
  // Stamped with the steady clock, so set_now cannot make a press look older or newer.
  press_landed(presses_, landing, steady_);
}

std::optional<PressRecord::Newest> FakePlatform::newest_press() {
  std::lock_guard<std::mutex> lock(mutex_);
  return presses_.newest;
}

// Changes the numbers silently. A test that wants the program to react sends the matching
// window_event afterwards.
void FakePlatform::set_window_geometry(const std::string& label, PhysicalSize inner, double scale) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  it->second.inner = inner;
  it->second.scale = scale;
}

// At most one window gains focus. Focusing a label that does not exist takes the focus from all
// windows, while passing false touches just the named one. Nothing is logged and no event is sent.
void FakePlatform::set_window_focus(const std::string& label, bool focused) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [name, w] : windows_) {
    if (focused && name != label) w.focused = false;
  }
  auto it = windows_.find(label);
  if (it != windows_.end()) it->second.focused = focused;
}

void FakePlatform::set_data_dir(std::optional<std::string> dir) {
  std::lock_guard<std::mutex> lock(mutex_);
  data_dir_ = std::move(dir);
}

// Hands out a copy taken under the lock, so it can be read while threads run but does not follow
// later changes. Ask again after each step.
std::optional<FakeWindow> FakePlatform::window(const std::string& label) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

std::optional<FakeView> FakePlatform::view(const std::string& label) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = views_.find(label);
  if (it == views_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> FakePlatform::facilities() {
  std::lock_guard<std::mutex> lock(mutex_);
  return facilities_;
}

std::optional<int> FakePlatform::exit_code() {
  std::lock_guard<std::mutex> lock(mutex_);
  return exit_code_;
}

std::vector<Menu> FakePlatform::popups() {
  std::lock_guard<std::mutex> lock(mutex_);
  return popups_;
}

std::optional<std::string> FakePlatform::clipboard() {
  std::lock_guard<std::mutex> lock(mutex_);
  return clipboard_;
}

// --- facilities ---

void FakePlatform::use_single_instance(SecondInstanceHandler on_second) {
  std::lock_guard<std::mutex> lock(mutex_);
  facilities_.push_back("single_instance");
  second_instance_ = std::move(on_second);
}

void FakePlatform::use_deep_links() {
  std::lock_guard<std::mutex> lock(mutex_);
  facilities_.push_back("deep_links");
}

void FakePlatform::use_opener() {
  std::lock_guard<std::mutex> lock(mutex_);
  facilities_.push_back("opener");
}

void FakePlatform::use_window_state(const WindowStateSettings& settings) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string excluded;
  // Labels follow the file name, separated by spaces: file "s.json" with labels "a" and "b" is
  // listed as "window_state s.json a b".
  for (const auto& label : settings.excluded_labels) excluded += " " + label;
  facilities_.push_back("window_state " + settings.file_name + excluded);
}

void FakePlatform::use_notifications() {
  std::lock_guard<std::mutex> lock(mutex_);
  facilities_.push_back("notifications");
}

void FakePlatform::use_clipboard() {
  std::lock_guard<std::mutex> lock(mutex_);
  facilities_.push_back("clipboard");
}

void FakePlatform::use_file_dialog() {
  std::lock_guard<std::mutex> lock(mutex_);
  facilities_.push_back("file_dialog");
}

void FakePlatform::use_updater() {
  std::lock_guard<std::mutex> lock(mutex_);
  facilities_.push_back("updater");
}

void FakePlatform::set_bridge(Bridge bridge) {
  std::lock_guard<std::mutex> lock(mutex_);
  bridge_ = std::move(bridge);
}

// Its pages run no script: tests give a navigation its press themselves.
void FakePlatform::set_press_watch(PressWatch /*watch*/) {}

void FakePlatform::set_menu_handler(std::function<void(const std::string& id)> handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  menu_handler_ = std::move(handler);
}

void FakePlatform::set_view_process_end_handler(
    std::function<void(const ViewProcessEnd&)> handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  process_end_handler_ = std::move(handler);
}

// The view keeps its record and address; this reports the end of its process and nothing else.
void FakePlatform::view_process_end(const std::string& label, const std::string& last_finished_url,
                                    std::uint32_t ends_in_row) {
  std::function<void(const ViewProcessEnd&)> handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (views_.count(label) == 0) return;
    handler = process_end_handler_;
  }
  if (handler) handler(ViewProcessEnd{label, last_finished_url, ends_in_row});
}

// Has no loop of its own: it runs the setup step and returns, and the test then drives the main
// loop with pump or settle. A forced failure returns before setup is called, and an error text
// from setup becomes the result's error.
Platform::RunResult FakePlatform::run(const AppContext& /*ctx*/, SetupStep setup) {
  if (!op("run", "")) return {false, 0, "event loop unavailable"};
  if (auto error = setup()) return {false, 0, *error};
  return {true, 0, ""};
}

// The result of op is ignored, so the code is stored even when "exit_app" is set to fail. Threads
// and windows are left as they are.
void FakePlatform::exit_app(int code) {
  op("exit_app", std::to_string(code));
  std::lock_guard<std::mutex> lock(mutex_);
  exit_code_ = code;
}

// Registers the listener even under a forced failure, as the caller has no result to learn of it
// from.
void FakePlatform::listen_event(const std::string& name,
                                std::function<void(const std::string& payload)> listener) {
  op("listen_event", name);
  std::lock_guard<std::mutex> lock(mutex_);
  listeners_[name].push_back(std::move(listener));
}

// --- windows ---

bool FakePlatform::create_window(const WindowSpec& spec) {
  // Comes before the lock, because op locks the same mutex and runs the hook. The other operations
  // here keep this order too.
  if (!op("create_window", spec.label)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  // A second window with a label in use is refused, but the attempt is already in the log.
  if (windows_.count(spec.label)) return false;
  FakeWindow w;
  w.spec = spec;
  w.title = spec.title;
  // The new window has scale 1.0, so logical and physical sizes agree; the cast drops fractions,
  // and 800.9 becomes 800.
  w.inner = {static_cast<std::uint32_t>(spec.size.width),
             static_cast<std::uint32_t>(spec.size.height)};
  windows_[spec.label] = w;
  // A window with an address gets a view of its own under the window's label, in the same map as
  // child views. A window without one starts empty.
  if (!spec.url.empty()) {
    FakeView v;
    v.builder.label = spec.label;
    v.builder.url = spec.url;
    v.window = spec.label;
    v.url = spec.url;
    // Numbers start at 1 and are not reused, so a press made in a closed view is not taken for one
    // in a later view of the same label.
    v.id = ++view_ids_;
    v.size = spec.size;
    views_[spec.label] = v;
    view_order_.push_back(spec.label);
  }
  return true;
}

bool FakePlatform::window_exists(const std::string& label) {
  std::lock_guard<std::mutex> lock(mutex_);
  return windows_.count(label) != 0;
}

bool FakePlatform::set_window_event_handler(const std::string& label,
                                            std::function<void(const WindowEvent&)> handler) {
  if (!window_op("set_window_event_handler", label)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  // Holds one handler per window: a new one replaces the old. window_op has to find the label
  // first, because operator[] would add a blank window for an unknown one.
  windows_[label].handler = std::move(handler);
  return true;
}

bool FakePlatform::set_title(const std::string& label, const std::string& title) {
  // Calls op directly so that the title gets into the entry, which window_op has no room for; the
  // lookup below then replaces its check.
  if (!op("set_title", label + " " + title)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return false;
  it->second.title = title;
  return true;
}

bool FakePlatform::show_window(const std::string& label) {
  if (!window_op("show_window", label)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  windows_[label].visible = true;
  return true;
}

bool FakePlatform::hide_window(const std::string& label) {
  if (!window_op("hide_window", label)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  windows_[label].visible = false;
  return true;
}

bool FakePlatform::focus_window(const std::string& label) {
  if (!window_op("focus_window", label)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [name, w] : windows_) w.focused = name == label;
  return true;
}

bool FakePlatform::unminimize_window(const std::string& label) {
  if (!window_op("unminimize_window", label)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  windows_[label].minimized = false;
  return true;
}

// The window and its views disappear at once, while the handler hears of it on a later turn. A
// test has to pump before it can expect the program's reaction.
bool FakePlatform::close_window(const std::string& label) {
  if (!window_op("close_window", label)) return false;
  std::function<void(const WindowEvent&)> handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taken out before the erase, as the queued event needs it after the record is gone.
    handler = windows_[label].handler;
    windows_.erase(label);
    for (auto it = views_.begin(); it != views_.end();) {
      if (it->second.window == label) {
        // The label is read from the map entry, so this must come before that entry is erased. The
        // erase below returns the next entry, which keeps the loop valid.
        std::erase(view_order_, it->first);
        it = views_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Like a real shell, the destroyed event arrives later on the main loop.
  if (handler)
    post_main([handler, label] { handler(WindowEvent{label, WindowEventKind::kDestroyed}); });
  return true;
}

// Queries are logged and can be made to fail like other operations; the caller gets no value both
// then and for an unknown window.
std::optional<PhysicalSize> FakePlatform::inner_size(const std::string& label) {
  if (!op("inner_size", label)) return std::nullopt;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second.inner;
}

std::optional<double> FakePlatform::scale_factor(const std::string& label) {
  if (!op("scale_factor", label)) return std::nullopt;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second.scale;
}

std::optional<PhysicalPoint> FakePlatform::outer_position(const std::string& label) {
  if (!op("outer_position", label)) return std::nullopt;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!windows_.count(label)) return std::nullopt;
  // A fixed answer for any window that exists; set_window_position does not change it.
  return PhysicalPoint{0, 0};
}

std::optional<bool> FakePlatform::is_focused(const std::string& label) {
  if (!op("is_focused", label)) return std::nullopt;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second.focused;
}

std::optional<bool> FakePlatform::is_fullscreen(const std::string& label) {
  if (!op("is_fullscreen", label)) return std::nullopt;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second.fullscreen;
}

bool FakePlatform::start_window_drag(const std::string& label) {
  return window_op("start_window_drag", label);
}

bool FakePlatform::toggle_maximize(const std::string& label) {
  return window_op("toggle_maximize", label);
}

// --- views ---

bool FakePlatform::add_child_view(const std::string& window_label, ViewBuilder builder,
                                  LogicalPoint position, LogicalSize size) {
  if (!op("add_child_view", window_label + " " + builder.label + " " + bounds(position, size))) {
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Labels are unique across all windows, so a label used in another window is refused as well.
  if (!windows_.count(window_label) || views_.count(builder.label)) return false;
  FakeView v;
  v.id = ++view_ids_;
  v.window = window_label;
  v.url = builder.url;
  v.position = position;
  v.size = size;
  // Copied because the next line moves the builder away, and the label is still needed as the key
  // and for the order.
  std::string label = builder.label;
  v.builder = std::move(builder);
  views_[label] = std::move(v);
  view_order_.push_back(label);
  return true;
}

bool FakePlatform::view_exists(const std::string& label) {
  std::lock_guard<std::mutex> lock(mutex_);
  return views_.count(label) != 0;
}

// Lists views in the order they were created, with closed ones taken out; showing or focusing a
// view does not move it.
std::vector<std::string> FakePlatform::all_views() {
  std::lock_guard<std::mutex> lock(mutex_);
  return view_order_;
}

std::optional<std::string> FakePlatform::view_window(const std::string& label) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = views_.find(label);
  if (it == views_.end()) return std::nullopt;
  return it->second.window;
}

std::optional<std::string> FakePlatform::view_url(const std::string& label) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = views_.find(label);
  if (it == views_.end()) return std::nullopt;
  return it->second.url;
}

std::optional<PhysicalSize> FakePlatform::view_size(const std::string& label) {
  if (!op("view_size", label)) return std::nullopt;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = views_.find(label);
  if (it == views_.end()) return std::nullopt;
  // Used when the view's window has no record, as after an injected destroyed event.
  double scale = 1.0;
  if (auto w = windows_.find(it->second.window); w != windows_.end()) scale = w->second.scale;
  // Turns the stored logical size into pixels and drops fractions: 1212 by 770 at scale 1.25 is
  // 1515 by 962.5, reported as 1515 by 962.
  return PhysicalSize{static_cast<std::uint32_t>(it->second.size.width * scale),
                      static_cast<std::uint32_t>(it->second.size.height * scale)};
}

bool FakePlatform::set_view_bounds(const std::string& label, LogicalPoint position,
                                   LogicalSize size) {
  if (!view_op("set_view_bounds", label, bounds(position, size))) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  views_[label].position = position;
  views_[label].size = size;
  return true;
}

bool FakePlatform::show_view(const std::string& label) {
  if (!view_op("show_view", label)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  views_[label].visible = true;
  return true;
}

bool FakePlatform::hide_view(const std::string& label) {
  if (!view_op("hide_view", label)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  views_[label].visible = false;
  return true;
}

bool FakePlatform::focus_view(const std::string& label) { return view_op("focus_view", label); }

// Keeps the script for the test to inspect; nothing runs it, so its effects on the page have to be
// played by the test.
bool FakePlatform::eval(const std::string& label, const std::string& script) {
  if (!view_op("eval", label, script)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  views_[label].evals.push_back(script);
  return true;
}

// Changes the address at once but sends no load events; a test calls page_load for the start and
// the finish.
bool FakePlatform::navigate(const std::string& label, const std::string& url) {
  if (!view_op("navigate", label, url)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  views_[label].url = url;
  return true;
}

// Logged only: no load event follows and the address stays. The same holds for go_back and
// go_forward, as there is no history here.
bool FakePlatform::reload(const std::string& label) { return view_op("reload", label); }

bool FakePlatform::print(const std::string& label) { return view_op("print", label); }

bool FakePlatform::set_zoom(const std::string& label, double factor) {
  if (!view_op("set_zoom", label, num(factor))) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  views_[label].zoom = factor;
  return true;
}

bool FakePlatform::close_view(const std::string& label) {
  if (!view_op("close_view", label)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto it = views_.find(label); it != views_.end()) {
    // Kept for late_page_load. Closing a later view with the same label replaces it.
    closed_load_handlers_[label] = it->second.builder.on_page_load;
    views_.erase(it);
  }
  std::erase(view_order_, label);
  return true;
}

// Looks the press up by the view's number, and leaves no entry in the log.
std::optional<UserInput> FakePlatform::last_input(const std::string& label) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = views_.find(label);
  if (it == views_.end()) return std::nullopt;
  return press_of(presses_, it->second.id);
}

bool FakePlatform::give_press(const std::string& label) {
  if (!view_op("give_press", label)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  // The record's answer is passed on, so false can also mean that the press was not accepted, not
  // just a forced failure or a missing view.
  return press_chose_menu_item(presses_, views_[label].id);
}

// Logs the address and the press's serial number and changes neither the view nor the press
// record. A test checks the entry to see which press was carried.
bool FakePlatform::carry_press(const std::string& label, const std::string& url,
                               const UserInput& press) {
  return view_op("carry_press", label, url + " " + std::to_string(press.serial));
}

// --- threads and time ---

// --- menus, clipboard, opener, window commands and view history ---

bool FakePlatform::popup_menu(const std::string& window_label, const Menu& menu) {
  if (!window_op("popup_menu", window_label)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  popups_.push_back(menu);
  return true;
}

bool FakePlatform::clipboard_write_text(const std::string& text) {
  if (!op("clipboard_write_text", text)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  clipboard_ = text;
  return true;
}

bool FakePlatform::open_external(const std::string& url) { return op("open_external", url); }

bool FakePlatform::minimize_window(const std::string& label) {
  if (!window_op("minimize_window", label)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  windows_[label].minimized = true;
  return true;
}

bool FakePlatform::set_fullscreen(const std::string& label, bool fullscreen) {
  // The state is part of the entry, as in "set_fullscreen main on", so it needs op and its own
  // lookup.
  if (!op("set_fullscreen", label + (fullscreen ? " on" : " off"))) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return false;
  it->second.fullscreen = fullscreen;
  return true;
}

bool FakePlatform::go_back(const std::string& label) { return view_op("go_back", label); }

bool FakePlatform::go_forward(const std::string& label) { return view_op("go_forward", label); }

// --- downloads ---

bool FakePlatform::reveal_file(const std::string& path) { return op("reveal_file", path); }

// --- menu bar ---

std::vector<std::pair<std::string, Menu>> FakePlatform::menu_bars() {
  std::lock_guard<std::mutex> lock(mutex_);
  return menu_bars_;
}

bool FakePlatform::set_menu_bar(const std::string& window_label, const Menu& menu) {
  if (!op("set_menu_bar", window_label)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  // Bars are added and not replaced, so a window that is given two bars appears twice.
  menu_bars_.emplace_back(window_label, menu);
  return true;
}

// May be called from any thread; the task runs on whichever thread calls pump, pump_one or settle,
// in the order posted.
void FakePlatform::post_main(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(task));
  }
  cv_.notify_all();
}

// The stack size goes into the log when it is not zero, but the thread gets the default stack.
// Under a forced failure the body does not run.
bool FakePlatform::spawn_thread(std::function<void()> body, std::size_t stack_bytes) {
  if (!op("spawn_thread", stack_bytes ? std::to_string(stack_bytes) : "")) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Raised before the thread starts, so a settle right after this call already waits for it.
    ++live_threads_;
  }
  std::thread([this, body = std::move(body)] {
    body();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Counted off after the body has returned. The thread is detached, so this count is how
      // stop_threads and settle know that it has ended.
      --live_threads_;
    }
    cv_.notify_all();
  }).detach();
  return true;
}

// Blocks until another thread moves the clock or stops the fake, so the thread that drives the
// clock must not call it with a time above zero.
void FakePlatform::sleep_ms(std::uint64_t ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (stopping_) return;
  std::uint64_t until = now_ + ms;
  // Keeps the position of its own entry: two threads may share a wake-up time, and erasing by
  // value would remove both.
  auto me = sleepers_.insert(until);
  // Tells a waiting settle to count again, now that this thread is asleep.
  cv_.notify_all();
  cv_.wait(lock, [&] { return now_ >= until || stopping_; });
  sleepers_.erase(me);
}

int FakePlatform::asleep() const {
  // Counts times strictly after now: with now at 1000 and wake-up times 1000, 1000 and 1500, the
  // answer is 1. It takes no lock, since it runs inside waits that hold the mutex already.
  return static_cast<int>(std::distance(sleepers_.upper_bound(now_), sleepers_.end()));
}

std::uint64_t FakePlatform::now_ms() {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_;
}

std::uint64_t FakePlatform::steady_ms() {
  std::lock_guard<std::mutex> lock(mutex_);
  return steady_;
}

std::optional<std::string> FakePlatform::app_data_dir() {
  std::lock_guard<std::mutex> lock(mutex_);
  return data_dir_;
}

// --- notifications and badge ---

void FakePlatform::add_notification_listener(
    std::function<void(const NotificationAction&)> listener) {
  op("add_notification_listener", "");
  std::lock_guard<std::mutex> lock(mutex_);
  notification_listeners_.push_back(std::move(listener));
}

void FakePlatform::notification_action(const NotificationAction& action) {
  std::vector<std::function<void(const NotificationAction&)>> listeners;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    listeners = notification_listeners_;
  }
  for (auto& listener : listeners) listener(action);
}

bool FakePlatform::show_notification(std::int32_t id, const std::string& title,
                                     const std::string& body) {
  if (!op("show_notification", std::to_string(id) + " " + title + " | " + body)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  notifications_.push_back({id, title, body});
  return true;
}

bool FakePlatform::set_badge_count(std::optional<std::uint32_t> count) {
  // No count is logged as "none" and a count of zero as "0", so the two stay distinct in the log
  // and in badge.
  if (!op("set_badge_count", count ? std::to_string(*count) : "none")) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  badge_ = count;
  return true;
}

std::vector<FakePlatform::FakeNotification> FakePlatform::notifications() {
  std::lock_guard<std::mutex> lock(mutex_);
  return notifications_;
}

std::optional<std::uint32_t> FakePlatform::badge() {
  std::lock_guard<std::mutex> lock(mutex_);
  return badge_;
}

// --- file dialog ---

void FakePlatform::pick_file(FileDialogSpec spec, FileDialogAnswer on_answer) {
  std::string exts;
  for (const std::string& e : spec.extensions) exts += (exts.empty() ? "" : ",") + e;
  op("pick_file", spec.parent_window + " \"" + spec.filter_name + "\" " + exts);
  std::lock_guard<std::mutex> lock(mutex_);
  dialog_answer_ = std::move(on_answer);
}

bool FakePlatform::answer_file_dialog(std::optional<std::string> path) {
  std::optional<FileDialogAnswer> answer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Takes the callback out so that one dialog is answered once; a second call finds nothing and
    // returns false.
    answer = std::exchange(dialog_answer_, std::nullopt);
  }
  if (!answer) return false;
  // Runs after the lock is released, because spawn_thread locks too. The answer arrives on the new
  // thread, so settle before checking its effects; an absent path is passed on as it is.
  return spawn_thread([answer = std::move(*answer), path = std::move(path)] { answer(path); }, 0);
}

// Updater.

void FakePlatform::script_updater(UpdaterScript script) {
  std::lock_guard<std::mutex> lock(mutex_);
  updater_ = std::move(script);
}

bool FakePlatform::build_updater(const UpdaterSettings& /*settings*/, const std::string& version,
                                 std::uint64_t timeout_s) {
  return op("build_updater", version + " " + std::to_string(timeout_s));
}

UpdateCheck FakePlatform::check_update() {
  // A forced failure gives a default-built result instead of the scripted one.
  if (!op("check_update", "")) return {};
  std::lock_guard<std::mutex> lock(mutex_);
  return updater_.check;
}

std::optional<std::string> FakePlatform::download_update(const UpdateOffer& offer,
                                                         const UpdateChunkHandler& on_chunk) {
  if (!op("download_update", offer.url)) return std::nullopt;
  UpdaterScript script;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied because neither the sleep nor the chunk callback may run under the lock; a script set
    // during the download affects the next one.
    script = updater_;
  }
  // Waits on the virtual clock, so a download with a delay belongs on a spawned thread while the
  // test calls advance.
  if (script.download_ms > 0) sleep_ms(script.download_ms);
  std::string bytes;
  for (std::size_t n : script.chunks) {
    bytes.append(n, 'r');
    // Reports the length of this piece, not the sum so far: chunks 3 and 2 with total 5 give calls
    // (3, 5) and (2, 5), and five bytes are returned. The total is passed on without being
    // compared with the chunks.
    on_chunk(n, script.total);
  }
  return bytes;
}

// Looks at no content: it succeeds unless the test makes it fail, and the entry holds the version
// and the byte count.
bool FakePlatform::verify_update(const UpdateOffer& offer, const std::string& bytes) {
  return op("verify_update", offer.version + " " + std::to_string(bytes.size()));
}

bool FakePlatform::install_update(const UpdateOffer& offer, const std::string& bytes) {
  return op("install_update", offer.version + " " + std::to_string(bytes.size()));
}

bool FakePlatform::restart_app() { return op("restart_app", ""); }

void FakePlatform::confirm_update() { op("confirm_update", ""); }

// --- window placement ---

void FakePlatform::set_content_position(const std::string& label, PhysicalPoint content) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = windows_.find(label);
  if (it != windows_.end()) it->second.content = content;
}

std::optional<PhysicalPoint> FakePlatform::content_position(const std::string& label) {
  if (!op("content_position", label)) return std::nullopt;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second.content;
}

bool FakePlatform::set_window_position(const std::string& label, LogicalPoint position) {
  // The call is logged before the window is looked up, so an attempt on a missing window shows in
  // the log and returns false. The position is not stored; a test reads it from the entry.
  return op("set_window_position", label + " " + point(position)) && window_exists(label);
}

}  // namespace orvane::fake

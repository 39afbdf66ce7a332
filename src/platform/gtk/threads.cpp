// Moving work to the main thread, background threads, and the data directories.
#include <pthread.h>
#include <unistd.h>

#include <algorithm>

#include "core/settings.h"
#include "platform/gtk/shell.h"

namespace orvane::gtk {
namespace {

// One call waiting for the main thread. The waiter may give up once the loop has ended; the
// state, read and written under Shell::call_mutex, makes sure the task then never runs.
struct MainCall {
  enum class State { kPending, kRunning, kDone, kAbandoned };
  Shell* shell = nullptr;
  const std::function<void()>* task = nullptr;
  State state = State::kPending;
};

gboolean run_call(gpointer data) {
  auto& call = *static_cast<std::shared_ptr<MainCall>*>(data);
  Shell& s = *call->shell;
  {
    std::lock_guard<std::mutex> lock(s.call_mutex);
    if (call->state != MainCall::State::kPending) return G_SOURCE_REMOVE;
    call->state = MainCall::State::kRunning;
  }
  (*call->task)();
  {
    std::lock_guard<std::mutex> lock(s.call_mutex);
    call->state = MainCall::State::kDone;
  }
  s.call_done.notify_all();
  return G_SOURCE_REMOVE;
}

void free_call(gpointer data) { delete static_cast<std::shared_ptr<MainCall>*>(data); }

gboolean run_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void free_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

void* thread_main(void* data) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(data));
  (*body)();
  return nullptr;
}

std::optional<std::string> xdg_dir(const char* variable, const char* home_relative) {
  // Relative values are invalid by the XDG rules and are ignored like unset ones.
  const char* value = g_getenv(variable);
  if (value != nullptr && value[0] == '/') {
    return std::string(value) + "/" + std::string(settings::kBundleId);
  }
  const char* home = g_getenv("HOME");
  if (home == nullptr || home[0] == '\0') return std::nullopt;
  return std::string(home) + "/" + home_relative + "/" + std::string(settings::kBundleId);
}

bool on_main_thread(const Shell& s) { return std::this_thread::get_id() == s.main_thread; }

}  // namespace

bool run_on_main(Shell& s, const std::function<void()>& task) {
  if (on_main_thread(s)) {
    task();
    return true;
  }
  auto call = std::make_shared<MainCall>();
  call->shell = &s;
  call->task = &task;
  {
    std::lock_guard<std::mutex> lock(s.call_mutex);
    if (s.loop_ended) return false;
  }
  // Always queued: g_main_context_invoke would run it right here while no thread owns the loop.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_call, new std::shared_ptr<MainCall>(call), free_call);
  std::unique_lock<std::mutex> lock(s.call_mutex);
  s.call_done.wait(lock, [&] {
    return call->state == MainCall::State::kDone ||
           (s.loop_ended && call->state == MainCall::State::kPending);
  });
  if (call->state == MainCall::State::kDone) return true;
  call->state = MainCall::State::kAbandoned;
  return false;
}

void post(std::function<void()> task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)),
                  free_task);
}

void later(std::function<void()> task) {
  // Below GTK's layout and drawing priorities, so a burst of changes is delivered once settled.
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, run_task, new std::function<void()>(std::move(task)),
                  free_task);
}

bool spawn(std::function<void()> body, std::size_t stack_bytes) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stack_bytes > 0) {
    // The size must be at least the system minimum and, on some systems, whole pages.
    long page = sysconf(_SC_PAGESIZE);
    std::size_t unit = page > 0 ? static_cast<std::size_t>(page) : 4096;
    std::size_t size = std::max<std::size_t>(stack_bytes, PTHREAD_STACK_MIN);
    size = (size + unit - 1) / unit * unit;
    if (pthread_attr_setstacksize(&attr, size) != 0) {
      pthread_attr_destroy(&attr);
      return false;
    }
  }
  auto* heap_body = new std::function<void()>(std::move(body));
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, thread_main, heap_body);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete heap_body;
    return false;
  }
  return true;
}

std::optional<std::string> data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

std::optional<std::string> cache_dir() { return xdg_dir("XDG_CACHE_HOME", ".cache"); }

}  // namespace orvane::gtk

#include "core/startup.h"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <vector>

#include "core/labels.h"
#include "frame/bridge.h"
#include "frame/dispatcher.h"
#include "frame/press_watch.h"
#include "frame/recovery.h"
#include "frame/setup.h"
#include "frame/views.h"

namespace orvane {
namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

[[noreturn]] void fail_start(const std::string& description) {
  std::fprintf(stderr, "Orvane n'a pas pu démarrer: %s\n", description.c_str());
  std::fflush(stderr);
  std::abort();
}

// The shared record with the context and the handle that reach it. Detached workers may use it
// up to the last instant of the process, so it is made once per run and never destroyed.
struct Record {
  explicit Record(Platform& platform) : app{platform, state, ctx} {}
  State state;
  AppContext ctx;
  App app;
};

Record& lasting_record(Platform& platform) {
  // Kept reachable to the end (a leak checker must not take them for lost), never freed.
  static auto* records = new std::vector<Record*>;
  records->push_back(new Record(platform));
  return *records->back();
}

}  // namespace

int run_app(Platform& platform) {
  // The record exists before any window, view or handler, and lives until the process ends.
  Record& record = lasting_record(platform);
  App& app = record.app;
  AppContext& ctx = record.ctx;

  platform.use_single_instance(
      [&app](const std::vector<std::string>& args, const std::string& cwd) {
        on_second_instance(app, args, cwd);
      });
  platform.use_deep_links();
  platform.use_opener();
  platform.use_window_state({".window-state.json", {kPrefsLabel, kPaletteLabel}});
  platform.use_notifications();
  platform.use_clipboard();
  platform.use_file_dialog();
  platform.use_updater();

  install_bridge(app);
  install_press_watch(app);
  platform.set_menu_handler([&app](const std::string& id) { on_menu_event(app, id); });
  platform.set_view_process_end_handler(
      [&app](const ViewProcessEnd& end) { on_view_process_end(app, end); });

  // Assembled on a thread of its own with a large stack, as the shell expects.
  std::promise<void> assembled;
  std::future<void> done = assembled.get_future();
  if (!platform.spawn_thread(
          [&] {
            context_creation_thread(embedded_assets(), ctx);
            assembled.set_value();
          },
          kContextThreadStack)) {
    std::abort();
  }
  done.wait();

  Platform::RunResult result = platform.run(ctx, [&app] { return setup_app(app); });
  if (!result.ok) fail_start(result.error);
  return result.exit_code;
}

void on_menu_event(App& app, const std::string& id) { dispatch_menu_choice(app, id); }

void on_second_instance(App& app, const std::vector<std::string>& /*args*/,
                        const std::string& /*cwd*/) {
  focus_main_window(app);
}

}  // namespace orvane

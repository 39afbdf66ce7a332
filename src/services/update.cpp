#include "services/update.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/settings.h"
#include "core/state_map.h"
#include "frame/menus.h"
#include "frame/opener.h"

namespace orvane {
namespace {

Json progress(std::string_view step) { return Json{{"s", step}}; }

// The end of every flow. `upd` is set before the flag is cleared: a flow started right after
// must find its own "check" in place, never this flow's result over it.
void finish_update(App& app, std::optional<Json> result) {
  if (!result) open_download_page(app);
  set_state_key(app, "upd", result ? std::move(*result) : Json(nullptr));
  app.state.update_running.set(false);
}

// The flow's result: "none" or "ready", nothing on failure.
std::optional<Json> update_steps(App& app) {
  if (!app.platform.build_updater(app.ctx.config.updater, app.ctx.version, kUpdateTimeoutS)) {
    return std::nullopt;
  }
  UpdateCheck check = app.platform.check_update();
  if (check.kind == UpdateCheck::Kind::kError) return std::nullopt;
  if (check.kind == UpdateCheck::Kind::kNone) return progress("none");

  std::uint64_t downloaded = 0;
  std::uint64_t last_percent = 101;  // no percent is 101: the first chunk always reports
  auto on_chunk = [&](std::size_t chunk, std::optional<std::uint64_t> total) {
    downloaded += chunk;
    std::uint64_t percent =
        total ? std::min<std::uint64_t>(100, downloaded * 100 / std::max<std::uint64_t>(*total, 1))
              : 0;
    if (percent == last_percent) return;
    last_percent = percent;
    set_state_key(app, "upd", Json{{"s", "dl"}, {"p", percent}});
  };
  std::optional<std::string> bytes = app.platform.download_update(check.offer, on_chunk);
  if (!bytes || !app.platform.verify_update(check.offer, *bytes)) return std::nullopt;
  app.state.pending_update.set(PendingUpdate{std::move(check.offer), std::move(*bytes)});
  return progress("ready");
}

}  // namespace

void update_action(App& app) {
  if (app.state.pending_update.with([](auto& p) { return p.has_value(); })) {
    restart_action(app);
    return;
  }
  const bool start = app.state.update_running.with([](bool& running) {
    if (running) return false;
    running = true;
    return true;
  });
  if (!start) return;
  set_state_key(app, "upd", progress("check"));
  if (!app.platform.spawn_thread([app]() mutable { run_update(app); })) {
    finish_update(app, std::nullopt);
  }
}

void run_update(App& app) { finish_update(app, update_steps(app)); }

void restart_action(App& app) {
  std::optional<PendingUpdate> pending = app.state.pending_update.take();
  if (!pending) return;
  // A release that cannot be started fails like one that cannot be installed: the user is never
  // left without a word and without the application.
  if (app.platform.install_update(pending->offer, pending->bytes) && app.platform.restart_app()) {
    return;
  }
  set_state_key(app, "upd", nullptr);
  open_download_page(app);
}

std::string download_page_url(std::string_view lang) {
  std::string url(settings::kSiteUrl);
  if (lang == "en" || lang == "pt") url.append("/").append(lang);
  return url.append("/telecharger/");
}

void open_download_page(App& app) {
  // The opener's failure changes nothing: there is no other way left to offer the release.
  open_external_url(app, download_page_url(current_lang(app)), /*user_gesture=*/true);
}

}  // namespace orvane

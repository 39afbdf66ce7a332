// Native cost of a state patch and of switching space views, on the in-memory platform.
#include <benchmark/benchmark.h>

#include <optional>
#include <vector>

#include "core/space_views.h"
#include "core/state_map.h"
#include "fake/app_fixture.h"
#include "frame/views.h"

namespace orvane {
namespace {

std::string page(std::string_view space, int i) {
  return "https://" + std::string(space) + "." + std::string(settings::kPortalDomain) +
         "/projects/" + std::to_string(i);
}

// A state map as it stands after a while of use: full side lists, links for every space and a
// large palette index.
Json full_state() {
  Json map = {{"v", "1.14.2"}, {"os", "linux"}, {"paneW", 480.0}, {"unread", 3}};
  Json favs = Json::array(), recents = Json::array(), navs = Json::object(), data = Json::array();
  for (int i = 0; i < 30; ++i)
    favs.push_back({{"s", "vex"}, {"t", "Favori"}, {"u", page("vex", i)}});
  for (int i = 0; i < 12; ++i) {
    recents.push_back({{"s", "lun"}, {"t", "Récent"}, {"u", page("lun", i)}});
  }
  for (const char* space : {"home", "vex", "lun", "tors"}) {
    for (int i = 0; i < 40; ++i) navs[space].push_back({{"t", "Section"}, {"u", page(space, i)}});
  }
  for (int i = 0; i < 1000; ++i) {
    data.push_back({{"s", "tors"}, {"t", "Projet"}, {"u", page("tors", i)}});
  }
  map["favs"] = favs;
  map["recents"] = recents;
  map["navs"] = navs;
  map["data"] = data;
  return map;
}

// What the report handler patches for one page report.
Json report_patch() {
  return {{"lang", "fr"},
          {"theme", "system"},
          {"dark", false},
          {"dense", true},
          {"side", true},
          {"paneMode", true},
          {"acts",
           {{"new", "Nouveau projet"},
            {"import", nullptr},
            {"export", "Exporter"},
            {"accept", ".csv,.xlsx"}}},
          {"page", "Projets"},
          {"title", "Projets — Tableau de bord de l'équipe"},
          {"usage", {{"p", 0.42}, {"key", "projects"}, {"used", 42}, {"limit", 100}, {"unit", ""}}},
          {"href", page("vex", 7)},
          {"space", "vex"},
          {"ok", 1'700'000'000'000u}};
}

// The main window with the chrome, the content view and two hidden space views, over a full
// state map.
struct BenchApp {
  fake::TestApp t;
  BenchApp() {
    t.platform.create_window(t.ctx.config.windows[0]);
    t.platform.set_window_geometry("main", {1280, 840}, 1);
    t.platform.add_child_view("main",
                              build_space_webview(t.app, "content", app_page_url("/index.html")),
                              {68, 44}, {1212, 770});
    create_space_view(t.app, "vex", page("vex", 1));
    create_space_view(t.app, "lun", page("lun", 1));
    t.state.shared_state.set(full_state());
    t.state.zoom_factor.set(1.1);
  }
};

// The fake keeps every operation and every evaluated script; a fresh one for each batch of
// iterations, made outside the timed region, keeps that memory out of the figures.
constexpr std::size_t kBatch = 256;

// Runs `body` once per iteration on an application that is renewed every kBatch iterations.
template <class Prepare, class Body>
void run_batches(benchmark::State& state, Prepare prepare, Body body) {
  std::optional<BenchApp> a;
  std::size_t next = kBatch;
  for (auto _ : state) {
    if (next == kBatch) {
      state.PauseTiming();
      a.reset();
      a.emplace();
      prepare();
      next = 0;
      state.ResumeTiming();
    }
    body(a->t.app, next++);
  }
}

// The patch is handed over without a copy, as the report handler does; the copies are made
// outside the timed region.
void run_patches(benchmark::State& state, const Json& patch) {
  std::vector<Json> batch;
  run_batches(
      state, [&] { batch.assign(kBatch, patch); },
      [&](App& app, std::size_t i) { apply_state_patch(app, std::move(batch[i])); });
}

void BM_ApplyReportPatch(benchmark::State& state) { run_patches(state, report_patch()); }
BENCHMARK(BM_ApplyReportPatch)->Unit(benchmark::kMicrosecond);

// A report that also changed the recents, as on every visit of a new page: the patch carries the
// list and both side lists go to the page as well.
void BM_ApplyReportPatchWithRecents(benchmark::State& state) {
  Json patch = report_patch();
  patch["recents"] = full_state()["recents"];
  run_patches(state, patch);
}
BENCHMARK(BM_ApplyReportPatchWithRecents)->Unit(benchmark::kMicrosecond);

// Switching between the two space views, each call a full switch.
void BM_ShowSpaceView(benchmark::State& state) {
  run_batches(
      state, [] {},
      [](App& app, std::size_t i) { show_space_view(app, i % 2 == 0 ? "sp-1" : "sp-2"); });
}
BENCHMARK(BM_ShowSpaceView)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvane

// A fake platform, a fresh record and the built-in context, wired into one application handle.
#pragma once

#include <filesystem>
#include <random>

#include "core/app.h"
#include "fake/fake_platform.h"
#include "frame/bridge.h"

namespace orvane::fake {

struct TestApp {
  FakePlatform platform;
  State state;
  AppContext ctx = generate_app_context(embedded_assets());
  App app{platform, state, ctx};

  TestApp() { install_bridge(app); }
  // Worker threads may still hold the record: let them end before it goes.
  ~TestApp() { platform.stop_threads(); }
  TestApp(const TestApp&) = delete;
  TestApp& operator=(const TestApp&) = delete;
};

// A private directory under the system's temporary directory, removed at the end of the test.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::random_device rd;
    path = std::filesystem::temp_directory_path() /
           ("ov-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

}  // namespace orvane::fake

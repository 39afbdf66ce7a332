#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "core/data_files.h"
#include "core/navigation_file.h"
#include "core/settings.h"
#include "fake/app_fixture.h"
#include "services/sign_in.h"
#include "unit/portal_urls.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using fake::TempDir;
using fake::TestApp;

// Runs `read` on a thread of its own. False when it is still held after a while: a writer then
// opens `fifo`, which lets a reader held in open() go on to an end of file.
bool returns_promptly(const std::function<void()>& read, const fs::path& fifo) {
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  std::thread worker([&] {
    read();
    done.set_value();
  });
  const bool prompt = finished.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  if (!prompt) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  worker.join();
  return prompt;
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Whatever lies under a data file's name, its read neither waits nor runs away: anything but a
// regular file within the bound counts as no file.
TEST(DataFiles, OnlyARegularFileWithinItsBoundIsRead) {
  TempDir dir;
  constexpr std::size_t kBound = 8;
  const fs::path fifo = dir.path / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  write_file(dir.path / "at", std::string(kBound, 'x'));
  write_file(dir.path / "over", std::string(kBound + 1, 'x'));
  fs::create_symlink(dir.path / "at", dir.path / "link");
  fs::create_symlink(dir.path / "missing", dir.path / "dangling");
  fs::create_symlink("/dev/zero", dir.path / "zero");
  fs::create_directory(dir.path / "dir");
  struct Case {
    const char* name;
    std::optional<std::string> read;
  };
  const Case cases[] = {
      {"at", std::string(kBound, 'x')},
      {"link", std::string(kBound, 'x')},
      {"over", std::nullopt},
      {"fifo", std::nullopt},
      {"zero", std::nullopt},
      {"dangling", std::nullopt},
      {"dir", std::nullopt},
      {"missing", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<std::string> read;
    EXPECT_TRUE(returns_promptly([&] { read = read_small_file(dir.path / c.name, kBound); }, fifo))
        << c.name;
    EXPECT_EQ(read, c.read) << c.name;
  }
}

// A FIFO under the name of a data file of the application holds nobody: the sign-in file at a
// return link, the navigation file at start-up.
TEST(DataFiles, AFifoInPlaceOfADataFileIsNoFile) {
  TempDir dir;
  const Url link = test::url(std::string(settings::kDeepLinkScheme) + "://idp?code=1&state=s1");
  const fs::path sign_in = dir.path / kSignInFileName;
  const auto navigation = [&] {
    TestApp t;
    t.platform.set_data_dir(dir.path.string());
    return *navigation_file_path(t.app);
  }();
  ASSERT_EQ(::mkfifo(sign_in.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(navigation.c_str(), 0600), 0);

  TestApp t;
  t.platform.set_data_dir(dir.path.string());
  std::optional<Url> taken;
  EXPECT_TRUE(returns_promptly([&] { taken = take_sign_in_return(t.app, link); }, sign_in));
  EXPECT_FALSE(taken);
  Json map = Json::object();
  EXPECT_TRUE(returns_promptly([&] { load_navigation_file(t.app, map); }, navigation));
  EXPECT_EQ(map, Json::object());
}

}  // namespace
}  // namespace orvane

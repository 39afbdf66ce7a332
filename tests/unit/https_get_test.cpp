/*
 * Runs the HTTPS download code against a local Node server started once for the whole suite, with
 * a certificate authority generated in a temporary directory. The suite setup learns the server's
 * port and process id from its standard output, and each test builds its addresses from that port.
 * The cases cover which responses yield a body, how the size cap and exact size apply, and what
 * the chunk callback is told.
 */
#include "services/https_get.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <vector>

#include "release_signing.h"
#include "services/updater.h"

namespace orvane {
namespace {

// The stub server of https_stub.mjs, with certificates of the test portal's authority.
class HttpsGetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fake::TempDir();
    ASSERT_EQ(testing::run(std::string(OV_SOURCE_DIR) + "/tests/portal/make-ca.sh " +
                           testing::quoted(dir_->path) + " >/dev/null 2>&1"),
              0);
    // The certificates must exist by now, since the server is given their directory. With exec,
    // node replaces the shell popen starts, so no shell stays between the pipe and the server.
    std::string cmd = "exec node " + std::string(OV_SOURCE_DIR) + "/tests/unit/https_stub.mjs " +
                      testing::quoted(dir_->path);
    server_ = popen(cmd.c_str(), "r");
    ASSERT_NE(server_, nullptr);
    int port = 0;
    // Blocks until the server prints its port and process id, so no test runs before both are
    // known.
    ASSERT_EQ(fscanf(server_, "%d %d", &port, &pid_), 2);
    base_ = "https://127.0.0.1:" + std::to_string(port);
  }
  static void TearDownTestSuite() {
    // pid_ stays 0 when the setup stops early, and kill(0, ...) would signal the test's own
    // process group. The signal comes before pclose, which waits for the child to exit.
    if (pid_ > 0) kill(pid_, SIGTERM);
    if (server_) pclose(server_);
    delete dir_;
  }

  static std::optional<std::string> get(const std::string& path, std::uint64_t max = 1 << 20,
                                        bool exact = false, const ChunkHandler& chunk = {}) {
    HttpsGet request{base_ + path, max, 20, exact, (dir_->path / "ca.pem").string()};
    return https_get(request, chunk);
  }

  static inline fake::TempDir* dir_ = nullptr;
  static inline FILE* server_ = nullptr;
  static inline int pid_ = 0;
  static inline std::string base_;
};

TEST_F(HttpsGetTest, OnlyA200OverHttpsWithinTheCapCounts) {
  EXPECT_EQ(get("/ok"), "hello world");
  EXPECT_EQ(get("/to-https"), "hello world");
  // "hello world" is 11 bytes, so a cap equal to the length still passes; 10 and an exact 12 fail
  // below.
  EXPECT_EQ(get("/ok", 11, true), "hello world");
  struct Case {
    const char* what;
    std::string path;
    std::uint64_t max;
    bool exact;
  };
  const Case cases[] = {
      {"error status", "/missing", 1 << 20, false},
      {"no content", "/empty", 1 << 20, false},
      {"redirect to http", "/to-http", 1 << 20, false},
      {"endless redirects", "/loop", 1 << 20, false},
      {"announced length past the cap", "/ok", 10, false},
      {"unsized body past the cap", "/unsized", 2000, false},
      {"fewer bytes than expected", "/ok", 12, true},
  };
  for (const auto& c : cases) EXPECT_FALSE(get(c.path, c.max, c.exact)) << c.what;
  EXPECT_FALSE(https_get({"http://127.0.0.1/ok", 100, 20, false, ""})) << "plain http";
}

TEST_F(HttpsGetTest, AReleaseIsExactlyTheSizeTheManifestGives) {
  UpdaterConnection connection{20, (dir_->path / "ca.pem").string()};
  auto release = [&](std::optional<std::uint64_t> size) {
    return download_release({"1.15.0", base_ + "/unsized", "", size}, connection, {});
  };
  EXPECT_EQ(release(3000)->size(), 3000u);
  EXPECT_EQ(release(std::nullopt)->size(), 3000u);
  EXPECT_FALSE(release(2999)) << "the server sends more than the manifest announced";
  EXPECT_FALSE(release(3001)) << "the server sends less";
}

TEST_F(HttpsGetTest, ChunksCarryTheAnnouncedLength) {
  std::vector<std::optional<std::uint64_t>> totals;
  std::size_t bytes = 0;
  auto record = [&](std::size_t n, std::optional<std::uint64_t> total) {
    bytes += n;
    totals.push_back(total);
  };
  ASSERT_TRUE(get("/unsized", 1 << 20, false, record));
  EXPECT_EQ(bytes, 3000u);
  for (auto t : totals) EXPECT_EQ(t, std::nullopt);
  // The same recorder serves both requests, so the empty totals of the first are dropped; bytes
  // was already checked.
  totals.clear();
  // A server sending more than it announced: what follows the announced length is never taken.
  EXPECT_EQ(get("/more", 1 << 20, false, record), "yyyyyyyyyyy");
  ASSERT_FALSE(totals.empty());
  EXPECT_EQ(totals.back(), 11u);
}

}  // namespace
}  // namespace orvane

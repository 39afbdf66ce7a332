/*
 * Loads and saves the navigation file on a real disk and compares maps and bytes exactly. Each
 * test points the fake platform at a temporary data directory; loading then adds the accepted keys
 * to a map that already holds others, and saving writes from the app's shared state. The cases run
 * from broken or oversized content, through a missing data directory, to a write that fails half
 * way.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "core/lists.h"
#include "core/navigation_file.h"
#include "core/spaces.h"
#include "core/state_map.h"
#include "fake/app_fixture.h"

namespace orvane {
namespace {

using fake::TempDir;
using fake::TestApp;

// Reads in binary mode so that the comparison is byte for byte. A missing file reads as an empty
// string.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  // The stream is a temporary and closes at the end of the statement, so the bytes are in the file
  // before anything loads it.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  // The order of a directory listing is not defined, which does not matter to callers that expect
  // at most one name.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

Json load_into_fresh_map(TestApp& t) {
  // The map starts with keys that do not come from the file, which shows whether loading leaves
  // them alone.
  Json map = {{"os", "linux"}, {"v", OV_PROJECT_VERSION}};
  load_navigation_file(t.app, map);
  return map;
}

TEST(NavigationFile, Load) {
  const Json base = {{"os", "linux"}, {"v", OV_PROJECT_VERSION}};
  auto with = [&](Json extra) {
    Json m = base;
    m.update(extra);
    return m;
  };
  // Valid JSON, but 60000 lists deep. It is refused whole, so even the harmless paneW before it is
  // not loaded.
  const std::string deep =
      R"({"paneW":1,"navs":)" + std::string(60000, '[') + std::string(60000, ']') + "}";
  struct Case {
    const char* what;
    std::optional<std::string> content;  // nothing: no file
    Json expected;
  };
  // Content that does not parse as one complete value leaves the map untouched. In content that
  // does parse, unknown keys are dropped and the file's "v" cannot replace the running version,
  // while a known key is kept even with a value of an odd type.
  const Case cases[] = {
      {"no file", std::nullopt, base},
      {"a list", "[1,2]", base},
      {"truncated", R"({"favs":[{"u":"https://x/"})", base},
      {"invalid UTF-8", "{\"favs\":[{\"t\":\"\xff\"}]}", base},
      {"text after the value", R"({"paneW":300} x)", base},
      {"nested too deep", deep, base},
      {"an extra key", R"({"favs":[],"theme":"dark"})", with({{"favs", Json::array()}})},
      {"null paneW", R"({"paneW":null})", with({{"paneW", nullptr}})},
      {"white space around", " \n{\"paneW\":512.5}\n", with({{"paneW", 512.5}})},
      {"values of any type", R"({"navs":"odd","recents":5,"favs":{"a":1},"v":"0.0.1"})",
       with({{"navs", "odd"}, {"recents", 5}, {"favs", {{"a", 1}}}})},
  };
  for (const Case& c : cases) {
    TestApp t;
    TempDir dir;
    t.platform.set_data_dir(dir.path.string());
    if (c.content) write_file(dir.path / "navigation.json", *c.content);
    Json map = load_into_fresh_map(t);
    EXPECT_TRUE(strict_equal(&map, &c.expected)) << c.what << ": " << map.dump();
  }
}

TEST(NavigationFile, LoadKeepsTheListsWithinBounds) {
  const std::string long_text(3 * kMaxStoredTextChars, 't');
  const std::string cut = long_text.substr(0, kMaxStoredTextChars);
  const std::string good = "https://vex.example/p";
  const std::string too_long = "https://vex.example/" + std::string(kMaxAddressBytes, 'a');
  // Three unusable entries come before the good ones, so the full list expected below shows that
  // they take up no room. A title that is too long is cut, but an entry whose address is too long
  // is dropped whole.
  Json favs =
      Json::array({"not an entry", {{"u", too_long}, {"t", "gone"}}, {{"t", "no address"}}});
  for (int i = 0; i < 40; ++i) {
    favs.push_back({{"u", good}, {"t", long_text}, {"s", "vex"}, {"extra", long_text}});
  }
  const Json link = {{"t", long_text}, {"u", good}, {"icon", "star"}};
  // "zzz" is no known space, so its list must vanish even though the link in it is good.
  Json file = {{"favs", favs},
               {"recents", Json::array({{{"u", good}, {"t", long_text}}})},
               {"navs", {{"vex", Json::array({link, {{"t", "no address"}}})}, {"zzz", {link}}}},
               {"paneW", long_text}};

  TestApp t;
  TempDir dir;
  t.platform.set_data_dir(dir.path.string());
  write_file(dir.path / "navigation.json", file.dump());
  Json map = load_into_fresh_map(t);

  const Json entry = {{"s", "vex"}, {"t", cut}, {"u", good}};
  // Of the 40 good entries the first kMaxFavourites stay, each without its extra field and with
  // its title cut.
  EXPECT_EQ(map["favs"], Json(std::vector<Json>(kMaxFavourites, entry)));
  EXPECT_EQ(map["recents"], Json::array({{{"t", cut}, {"u", good}}}));
  EXPECT_EQ(map["navs"], Json({{"vex", {{{"t", cut}, {"u", good}}}}}));
  EXPECT_EQ(map["paneW"], cut) << "a value of another shape loads bounded";
}

TEST(NavigationFile, SaveWritesTheExactBytesAndDropsForeignKeys) {
  TestApp t;
  TempDir dir;
  const auto data = dir.path / "deeper" / "app";  // created on the first save
  t.platform.set_data_dir(data.string());
  std::filesystem::create_directories(data);
  write_file(data / "navigation.json", R"({"favs":[],"junk":true})");
  Json map = load_into_fresh_map(t);
  // Set to show that saving leaves it out: only navigation keys reach the file.
  map["lang"] = "fr";
  map["paneW"] = nullptr;
  map["favs"] = Json::array({{{"u", "https://vex.example/p"}, {"t", "Projets"}, {"s", "vex"}}});
  t.state.shared_state.set(map);

  save_navigation_file(t.app);
  // Object keys are written in sorted order, "s", "t", "u", although the entry was built as "u",
  // "t", "s". A null paneW is written as a null and not left out.
  EXPECT_EQ(read_file(data / "navigation.json"),
            R"({"favs":[{"s":"vex","t":"Projets","u":"https://vex.example/p"}],"paneW":null})");
  EXPECT_EQ(names_in(data), std::vector<std::string>{"navigation.json"}) << "no temporary file";

  // A fresh directory is created with its ancestors.
  std::filesystem::remove_all(dir.path / "deeper");
  t.state.shared_state.set({{"recents", Json::array()}, {"paneW", 401.5}});
  save_navigation_file(t.app);
  EXPECT_EQ(read_file(data / "navigation.json"), R"({"paneW":401.5,"recents":[]})");
}

TEST(NavigationFile, NoDataDirectoryMeansNoFile) {
  TempDir dir;
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path);  // where a relative path would land
  // Neither an absent directory nor an empty one may turn into a path relative to the working
  // directory.
  for (std::optional<std::string> none :
       {std::optional<std::string>(), std::optional(std::string())}) {
    TestApp t;
    t.platform.set_data_dir(none);
    t.state.shared_state.set({{"favs", Json::array()}});
    EXPECT_FALSE(navigation_file_path(t.app));
    save_navigation_file(t.app);
    // Written only after the save, at the spot a relative path would reach, so that a load looking
    // there would pick up "favs".
    write_file(dir.path / "navigation.json", R"({"favs":[1]})");
    Json map = load_into_fresh_map(t);
    EXPECT_FALSE(map.contains("favs"));
    std::filesystem::remove(dir.path / "navigation.json");
    EXPECT_TRUE(names_in(dir.path).empty());
  }
  // The working directory belongs to the whole process, so later tests would run in a deleted
  // directory without this.
  std::filesystem::current_path(cwd);
}

// Holds the file-size limit low, as a full disk would, for the scope's life.
struct FileSizeLimit {
  rlimit old{};
  sighandler_t old_handler;
  explicit FileSizeLimit(rlim_t bytes) {
    old_handler = signal(SIGXFSZ, SIG_IGN);  // a failed write, not a killed process
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit low = old;
    // Only the soft limit is lowered; the hard one stays, so the process may raise it again
    // without special rights.
    low.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &low);
  }
  ~FileSizeLimit() {
    // The limit goes back before the handler does. The other way round, a write in between could
    // kill the process.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, old_handler);
  }
};

TEST(NavigationFile, AFailedWriteLeavesTheOldFileWhole) {
  TestApp t;
  TempDir dir;
  t.platform.set_data_dir(dir.path.string());
  const std::string old_file = R"({"favs":[],"paneW":420.5,"recents":[]})";
  write_file(dir.path / "navigation.json", old_file);
  t.state.shared_state.set({{"favs", Json::array({{{"u", std::string(200, 'x')}}})}});
  {
    // Sixteen bytes are far fewer than the entry with its 200 characters, so the write must fail.
    // The inner scope lifts the limit before the files are examined.
    FileSizeLimit limit(16);
    save_navigation_file(t.app);
  }
  EXPECT_EQ(read_file(dir.path / "navigation.json"), old_file);
  // The failed save must not leave a half-written temporary file behind either.
  EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"navigation.json"});

  save_navigation_file(t.app);  // the next save writes it whole
  EXPECT_EQ(read_file(dir.path / "navigation.json"),
            R"({"favs":[{"u":")" + std::string(200, 'x') + R"("}]})");
}

}  // namespace
}  // namespace orvane

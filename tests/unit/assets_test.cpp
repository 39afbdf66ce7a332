/*
 * Checks the embedded pages against their sources: each entry of dist is read, gets the host
 * settings put in, and is compared byte for byte with what serve_asset unpacks from the table.
 * Further tests cover the uncompressed script copies, paths the table lacks, content types by
 * extension, and data that does not decompress.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "core/assets.h"
#include "core/settings.h"

namespace orvane {
namespace {

std::string read_file(const std::filesystem::path& path) {
  // Binary mode keeps line ends as stored; text mode could translate them and upset the byte
  // comparison.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

// The build puts the portal's hosts into the scripts; do the same to the source for comparison.
std::string with_settings(std::string text) {
  const std::pair<std::string, std::string> subst[] = {
      {"@OV_PORTAL_DOMAIN@", std::string(settings::kPortalDomain)},
      {"@OV_HOME_HOST@", std::string(settings::kHomeHost)},
      {"@OV_STAGING_HOME_HOST@", std::string(settings::kStagingHomeHost)},
  };
  for (const auto& [key, value] : subst) {
    // The search resumes behind the inserted value, so a value that contained its own key would
    // not be replaced without end.
    for (auto at = text.find(key); at != std::string::npos;
         at = text.find(key, at + value.size())) {
      text.replace(at, key.size(), value);
    }
  }
  return text;
}

TEST(EmbeddedPages, EveryDistFileServedDecompressedByteEqual) {
  const AssetTable& table = embedded_assets();
  std::set<std::string> seen;
  for (const auto& entry : std::filesystem::directory_iterator(OV_SOURCE_DIR "/dist")) {
    std::string path = std::string("/").append(entry.path().filename().string());
    std::optional<std::string> served = serve_asset(table, path);
    ASSERT_TRUE(served) << path;
    EXPECT_EQ(*served, with_settings(read_file(entry.path()))) << path;
    seen.insert(path);
  }
  // The loop finds dist files the table lacks; equal counts also rule out table entries with no
  // file behind them.
  EXPECT_EQ(seen.size(), table.files.size());
  // This number changes with the set of dist files, and keeps two empty sides from passing.
  EXPECT_EQ(seen.size(), 10u);
  // Stored compressed: the table is smaller than the files it holds.
  std::size_t packed = 0, plain = 0;
  for (const EmbeddedFile& f : table.files) {
    packed += f.brotli.size();
    plain += f.plain_size;
  }
  EXPECT_LT(packed, plain);
}

TEST(EmbeddedPages, ScriptsAlsoKeptAsPlainText) {
  const AssetTable& table = embedded_assets();
  EXPECT_EQ(std::string(table.desktop_script), *serve_asset(table, "/ov-desktop.js"));
  EXPECT_EQ(std::string(table.veille_script), *serve_asset(table, "/ov-veille.js"));
}

TEST(EmbeddedPages, UnknownPathsAndContentTypes) {
  EXPECT_FALSE(serve_asset(embedded_assets(), "/missing.html"));
  EXPECT_FALSE(serve_asset(embedded_assets(), "chrome.html"));
  EXPECT_EQ(content_type_for("/chrome.html"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type_for("/ov-desktop.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type_for("/icon-vex.svg"), "image/svg+xml");
  EXPECT_EQ(content_type_for("/blob"), "application/octet-stream");
}

TEST(EmbeddedPages, CorruptDataIsRefused) {
  const unsigned char junk[] = {1, 2, 3, 4, 5};
  // Five bytes that claim to unpack to 40: the answer must be no value, not a partial or empty
  // page.
  const EmbeddedFile files[] = {{"/x.html", junk, 40}};
  AssetTable table{files, "", ""};
  EXPECT_FALSE(serve_asset(table, "/x.html"));
}

}  // namespace
}  // namespace orvane

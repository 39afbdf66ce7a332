/*
 * Builds tar archives in memory with libarchive and feeds them to unpack_release, to check which
 * release trees it unpacks and which it refuses. Each archive starts as a list of entries that
 * make_archive turns into bytes, so odd headers can be tested as easily as sound ones. Most
 * refusal cases append bad entries to the sound tree of good_release, so that the addition alone
 * explains the refusal.
 */
#include "services/release_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <vector>

#include "fake/app_fixture.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// A negative `size` stands for the length of `data`; any other value goes into the header as it
// is, so an entry can announce 2 MiB while holding no data.
struct Entry {
  std::string path;
  unsigned type = AE_IFREG;
  std::string data;  // regular files
  std::string link;  // symbolic links: target; hard links: the linked path
  bool hard = false;
  std::int64_t size = -1;  // announced size when not the data's
};

Entry folder(std::string path) { return {std::move(path), AE_IFDIR, "", "", false, -1}; }
Entry file(std::string path, std::string data) {
  return {std::move(path), AE_IFREG, std::move(data), "", false, -1};
}
Entry symlink(std::string path, std::string target) {
  return {std::move(path), AE_IFLNK, "", std::move(target), false, -1};
}
// The type stays that of a regular file: the target set because of `hard` is what makes the entry
// a hard link.
Entry hardlink(std::string path, std::string target) {
  return {std::move(path), AE_IFREG, "", std::move(target), true, -1};
}
Entry special(std::string path, unsigned type) {
  return {std::move(path), type, "", "", false, -1};
}

// A tar archive of `entries`, gzip-compressed unless `gzip` is false.
std::string make_archive(const std::vector<Entry>& entries, bool gzip = true) {
  // The finished archive must fit in these 4 MiB, since libarchive writes into the given memory
  // and never enlarges it.
  std::vector<char> buffer(4 * 1024 * 1024);
  std::size_t used = 0;
  archive* a = archive_write_new();
  if (gzip) archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, e.type == AE_IFDIR ? 0755 : 0644);
    if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
    if (e.hard) archive_entry_set_hardlink(entry, e.link.c_str());
    archive_entry_set_size(entry, e.size >= 0 ? e.size : static_cast<std::int64_t>(e.data.size()));
    archive_write_header(a, entry);
    if (!e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  // Closing writes the end of the tar and flushes the gzip stream, so `used` is the full length
  // only from here on.
  archive_write_close(a);
  archive_write_free(a);
  return std::string(buffer.data(), used);
}

// Seven entries, each folder ahead of what it holds. lib/back resolves in steps: `here` is lib
// itself, `..` the top folder, then lib/up leads to ../orvane, the 3000-byte file.
std::vector<Entry> good_release() {
  return {folder("orvane-1.15.0/"), file("orvane-1.15.0/VERSION", "1.15.0\n"),
          file("orvane-1.15.0/orvane", std::string(3000, 'x')), folder("orvane-1.15.0/lib/"),
          symlink("orvane-1.15.0/lib/up", "../orvane"),
          // Through one another, and still inside.
          symlink("orvane-1.15.0/lib/here", "."),
          symlink("orvane-1.15.0/lib/back", "here/../lib/up")};
}

TEST(ReleaseArchive, UnpacksOneTopFolderIntoTheStagingFolder) {
  fake::TempDir dir;
  auto top = unpack_release(make_archive(good_release()), dir.path);
  ASSERT_EQ(top, "orvane-1.15.0");
  EXPECT_EQ(fs::file_size(dir.path / "orvane-1.15.0" / "orvane"), 3000u);
  EXPECT_TRUE(fs::is_symlink(dir.path / "orvane-1.15.0" / "lib" / "up"));
  // "./" before every name, as tar writes when given ".", is the same archive.
  fake::TempDir dot;
  auto entries = good_release();
  // Only the entry names change; link targets are relative to the link's own folder and stay
  // right.
  for (auto& e : entries) e.path = "./" + e.path;
  EXPECT_EQ(unpack_release(make_archive(entries), dot.path), "orvane-1.15.0");
}

TEST(ReleaseArchive, RefusesWhatCouldLeaveTheTreeOrSwellIt) {
  auto with = [](auto... extra) {
    auto entries = good_release();
    (entries.push_back(std::move(extra)), ...);
    return entries;
  };
  struct Case {
    const char* what;
    std::string archive;
    ArchiveLimits limits = {};
  };
  // Limits are a number of entries, then of bytes: the sound tree's 7 entries exceed 4, its
  // 3000-byte file exceeds 2000, and the announced 2 << 20 exceeds 1 << 20 with no data behind it.
  std::vector<Case> cases = {
      {"not compressed", make_archive(good_release(), false)},
      {"not an archive", "orvane-1.15.0/VERSION"},
      {"traversal", make_archive(with(file("orvane-1.15.0/../../evil", "x")))},
      {"absolute path", make_archive(with(file("/tmp/evil", "x")))},
      {"second top folder", make_archive(with(file("other/file", "x")))},
      {"file beside the top folder", make_archive({file("file", "x")})},
      {"link leaving the tree", make_archive(with(symlink("orvane-1.15.0/out", "../..")))},
      {"absolute link", make_archive(with(symlink("orvane-1.15.0/etc", "/etc")))},
      {"link up through a folder",
       make_archive(with(symlink("orvane-1.15.0/lib/out", "../x/../../y")))},
      // Each text alone stays inside; followed, b is the staging folder and p far above it.
      {"chain of links climbing out", make_archive([] {
         std::vector<Entry> chain{folder("orvane-1.15.0/"), symlink("orvane-1.15.0/a", ".")};
         for (char c = 'b'; c <= 'p'; ++c) {
           // b is a/.., the folder above the top one; each further letter climbs one more level,
           // so p, 14 letters on, is 14 levels above the staging folder.
           chain.push_back(symlink(std::string("orvane-1.15.0/") + c,
                                   std::string(1, static_cast<char>(c - 1)) + "/.."));
         }
         return chain;
       }())},
      // `b` is the top folder, two levels up, where its text counts one level down.
      {"link through a link that climbs",
       make_archive(with(symlink("orvane-1.15.0/top/x/b", "../.."),
                         symlink("orvane-1.15.0/top/x/passwd", "b/../../../etc/passwd")))},
      {"links in a loop",
       make_archive(with(symlink("orvane-1.15.0/l1", "l2"), symlink("orvane-1.15.0/l2", "l1")))},
      {"hard link out", make_archive(with(hardlink("orvane-1.15.0/pw", "/etc/passwd")))},
      {"hard link in", make_archive(with(hardlink("orvane-1.15.0/two", "orvane-1.15.0/orvane")))},
      {"device", make_archive(with(special("orvane-1.15.0/dev", AE_IFCHR)))},
      {"pipe", make_archive(with(special("orvane-1.15.0/fifo", AE_IFIFO)))},
      {"too many entries", make_archive(good_release()), {4, 1 << 20}},
      {"too many bytes", make_archive(good_release()), {100, 2000}},
      {"size announced past the cap",
       make_archive(with(Entry{"orvane-1.15.0/big", AE_IFREG, "", "", false, 2 << 20})),
       {100, 1 << 20}},
  };
  for (const auto& c : cases) {
    fake::TempDir dir;
    fake::TempDir staging;
    // The traversal entry orvane-1.15.0/../../evil would end up as `evil` in the staging folder's
    // parent, the path looked at below.
    EXPECT_FALSE(unpack_release(c.archive, staging.path, c.limits)) << c.what;
    // Nothing landed beside the staging folder.
    EXPECT_FALSE(fs::exists(staging.path.parent_path() / "evil")) << c.what;
  }
}

}  // namespace
}  // namespace orvane

/*
 * Exercises the updater on real folders, symlinks, archives and signatures. A manifest becomes an
 * offer, install_release() unpacks the offered archive beside the running version and points
 * `pending` at it, pending_executable() names the binary to start, and confirm_pending(), given
 * that binary's path, moves `current` to the new version. The tests follow this path and its side
 * exits: a dropped pending version, the remains of a killed installation, refused archives, and
 * signatures made for some other file. Tree supplies the managed folder and release_archive() the
 * release bytes.
 */
#include "services/updater.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "release_signing.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

TEST(Updater, ManifestOffersOnlyANewerWellFormedRelease) {
  // Stops before the brace that closes the platform object, so a case can either add a `size`
  // member or end the document at once with `}}}`.
  const std::string entry =
      R"("linux-x86_64": {"url": "https://app.orvane.com/releases/r.tar.gz", "signature": "c2ln")";
  struct Case {
    std::string body;
    UpdateCheck::Kind kind;
  };
  // The version is judged before the platforms: 1.9.9 gives kNone without any platform list, while
  // 1.15.0 without a linux-x86_64 entry is an error. 1.9.9 also shows that parts compare as
  // numbers, since as text it would sort after 1.14.2.
  const Case cases[] = {
      {R"({"version": "1.15.0", "platforms": {)" + entry + R"(, "size": 42}}})",
       UpdateCheck::Kind::kOffer},
      {R"({"version": "1.15.0", "platforms": {)" + entry + "}}}", UpdateCheck::Kind::kOffer},
      {R"({"version": "1.14.2", "platforms": {)" + entry + "}}}", UpdateCheck::Kind::kNone},
      {R"({"version": "1.9.9"})", UpdateCheck::Kind::kNone},
      {R"({"version": "1.15.0", "platforms": {"darwin-x86_64": {}}})", UpdateCheck::Kind::kError},
      {R"({"version": "1.15.0", "platforms": {"linux-x86_64": {"url": "http://a/r", "signature": ""}}})",
       UpdateCheck::Kind::kError},
      {R"({"version": "1.15.0", "platforms": {)" + entry + R"(, "size": -1}}})",
       UpdateCheck::Kind::kError},
      // The version names a folder of the tree: nothing but digits and dots.
      {R"({"version": "1.15.0/../../x", "platforms": {)" + entry + "}}}",
       UpdateCheck::Kind::kError},
      {R"({"version": "2.0", "platforms": {)" + entry + "}}}", UpdateCheck::Kind::kError},
      {R"({"version": 2})", UpdateCheck::Kind::kError},
      {"not json", UpdateCheck::Kind::kError},
  };
  for (const auto& c : cases) {
    UpdateCheck check = parse_manifest(c.body, "1.14.2");
    EXPECT_EQ(check.kind, c.kind) << c.body;
  }
  UpdateCheck sized = parse_manifest(cases[0].body, "1.14.2");
  EXPECT_EQ(sized.offer.size, 42u);
  EXPECT_EQ(sized.offer.signature, "c2ln");
  // Checked in both directions because a text comparison would get both wrong: 10 is greater than
  // 2, but "10" sorts before "2".
  EXPECT_TRUE(version_newer("1.14.10", "1.14.2"));
  EXPECT_FALSE(version_newer("1.14.2", "1.14.10"));
}

// A managed tree with the running version 1.14.2 installed, its executable a copy of `true`.
struct Tree {
  // The order of these members matters: `root` is built from `dir`, and `running` from `root`, as
  // members are initialized in the order of declaration.
  fake::TempDir dir;
  fs::path root = dir.path / "orvane";
  fs::path running = root / "versions" / "1.14.2";

  Tree() {
    fs::create_directories(running);
    fs::copy_file("/bin/true", running / "orvane");
    // The target is relative to the folder that holds the link, so it resolves to
    // root/versions/1.14.2 wherever the temporary folder lies.
    fs::create_directory_symlink("versions/1.14.2", root / "current");
  }
  // Gives the text of the link, not the resolved path, which is why the tests compare it with a
  // relative "versions/..." path.
  fs::path current() { return fs::read_symlink(root / "current"); }
};

// Builds a gzip-compressed tar in memory with one top folder, orvane-<version>/, holding VERSION
// and the executable. `stamp` is what VERSION says, kept apart from `version` so that a test can
// make the two disagree; `executable` = false leaves out the execute bits.
std::string release_archive(const std::string& version, const std::string& stamp,
                            bool executable = true) {
  // libarchive writes into this fixed 1 MiB and does not grow it; the three tiny entries stay far
  // below that. `used` receives the number of bytes written.
  std::vector<char> buffer(1 << 20);
  std::size_t used = 0;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
  auto add = [&](const std::string& path, unsigned type, int perm, const std::string& data) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, path.c_str());
    archive_entry_set_filetype(e, type);
    archive_entry_set_perm(e, perm);
    // Has to be set before the header is written: tar stores the size there, and libarchive
    // accepts no more data for the entry than it announces.
    archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
    archive_write_header(a, e);
    if (!data.empty()) archive_write_data(a, data.data(), data.size());
    archive_entry_free(e);
  };
  std::string top = "orvane-" + version + "/";
  add(top, AE_IFDIR, 0755, "");
  add(top + "VERSION", AE_IFREG, 0644, stamp);
  add(top + "orvane", AE_IFREG, executable ? 0755 : 0644, "#!/bin/sh\n");
  // Closing flushes the compressor and writes the end of the archive, so `used` is final only
  // after this call.
  archive_write_close(a);
  archive_write_free(a);
  return std::string(buffer.data(), used);
}

TEST(Updater, OnlyAWritableManagedTreeCanUpdateItself) {
  Tree t;
  // The executable is reached through the `current` link, yet the tree found is the canonical
  // root.
  auto tree = managed_install(t.root / "current" / "orvane", "1.14.2");
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->root, fs::canonical(t.root));
  EXPECT_FALSE(managed_install(t.running / "orvane", "1.14.3")) << "another version";
  EXPECT_FALSE(managed_install("/bin/true", "1.14.2")) << "a system package";
  fs::path loose = t.dir.path / "orvane-loose";
  fs::copy_file("/bin/true", loose);
  EXPECT_FALSE(managed_install(loose, "1.14.2"));
  if (geteuid() != 0) {  // root writes anywhere
    fs::permissions(t.root, fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_FALSE(managed_install(t.root / "current" / "orvane", "1.14.2")) << "read-only";
    // Gives the write bit back, since a folder without it does not let an ordinary user delete its
    // entries when the temporary folder is cleaned up.
    fs::permissions(t.root, fs::perms::owner_write, fs::perm_options::add);
  }
}

TEST(Updater, TheNewVersionBecomesCurrentOnlyWhenItConfirms) {
  Tree t;
  // The root is canonical, as managed_install() reports it, so that the paths below compare equal
  // even where the temporary folder itself lies behind a symlink.
  InstallTree tree{fs::canonical(t.root), "1.14.2"};
  const UpdateOffer offer{"1.15.0", "https://x/r", "", std::nullopt};
  ASSERT_TRUE(install_release(tree, offer, release_archive("1.15.0", "1.15.0\n")));
  // Installed beside the running version; the next start still runs the running one.
  EXPECT_EQ(t.current(), fs::path("versions/1.14.2"));
  EXPECT_EQ(fs::read_symlink(t.root / "pending"), fs::path("versions/1.15.0"));
  const fs::path started = tree.root / "versions" / "1.15.0" / "orvane";
  EXPECT_EQ(pending_executable(tree), started);
  std::size_t entries = 0;
  // The iterator lists dot names too, so a forgotten `.staging-` folder would make the count 3.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(t.root / "versions")) ++entries;
  EXPECT_EQ(entries, 2u) << "nothing is left of the staging folders";

  // Only the pending version's own process confirms it.
  EXPECT_FALSE(confirm_pending(t.root / "current" / "orvane"));
  EXPECT_EQ(t.current(), fs::path("versions/1.14.2"));
  EXPECT_TRUE(confirm_pending(started));
  EXPECT_EQ(t.current(), fs::path("versions/1.15.0"));
  // symlink_status() looks at the link itself; a plain exists() follows it and would miss a link
  // that dangles.
  EXPECT_FALSE(fs::exists(fs::symlink_status(t.root / "pending")));
  EXPECT_FALSE(pending_executable(tree));
  EXPECT_TRUE(fs::exists(t.running / "orvane")) << "the previous version is kept";
}

TEST(Updater, ARestartThatFailsLeavesTheTreeAsBefore) {
  Tree t;
  InstallTree tree{fs::canonical(t.root), "1.14.2"};
  const UpdateOffer offer{"1.15.0", "https://x/r", "", std::nullopt};
  ASSERT_TRUE(install_release(tree, offer, release_archive("1.15.0", "1.15.0")));
  drop_pending(tree);
  EXPECT_FALSE(pending_executable(tree));
  // The path is the right one, but with no `pending` link there is nothing to confirm, so
  // `current` must not move.
  EXPECT_FALSE(confirm_pending(tree.root / "versions" / "1.15.0" / "orvane"));
  EXPECT_EQ(t.current(), fs::path("versions/1.14.2"));
  // Installing the same version again (after a restart that failed) replaces it.
  EXPECT_TRUE(install_release(tree, offer, release_archive("1.15.0", "1.15.0")));
  EXPECT_TRUE(pending_executable(tree));
}

TEST(Updater, LeftoversOfAnInterruptedInstallGoUnlessOneRuns) {
  Tree t;
  InstallTree tree{fs::canonical(t.root), "1.14.2"};
  // What a process killed in the middle of an installation leaves.
  const fs::path staging = t.root / "versions" / ".staging-12" / "orvane-1.15.0";
  fs::create_directories(staging);
  testing::write_file(staging / "orvane", std::string(4096, 'x'));
  fs::create_directory_symlink("versions/1.14.2", t.root / ".current-34");
  // This link dangles, as no versions/1.15.0 exists here; the checks below therefore need
  // symlink_status() to see it.
  fs::create_directory_symlink("versions/1.15.0", t.root / ".pending-56");
  const fs::path leftovers[] = {staging.parent_path(), t.root / ".current-34",
                                t.root / ".pending-56"};

  {
    // An installation at work in another process holds the versions folder.
    int fd = open((t.root / "versions").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    // A flock belongs to the open file description, not to the process, so a lock taken through
    // this descriptor also blocks one taken through another open() in this same process.
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    // Must return without waiting: the lock is released further down in this same thread, so a
    // blocking call would hang the test.
    remove_install_leftovers(tree);
    for (const auto& path : leftovers) EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << path;
    // Closing the only descriptor releases the lock, and the same call then cleans up.
    close(fd);
  }
  remove_install_leftovers(tree);
  for (const auto& path : leftovers) EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
  EXPECT_EQ(t.current(), fs::path("versions/1.14.2"));
  EXPECT_TRUE(fs::exists(t.running / "orvane"));
}

TEST(Updater, AFailedInstallLeavesCurrentAsItWas) {
  const UpdateOffer offer{"1.15.0", "https://x/r", "", std::nullopt};
  struct Case {
    const char* what;
    UpdateOffer offer;
    std::string archive;
  };
  // The last archive is well formed and correctly stamped; it is refused because its folder is the
  // one the application is running from.
  const Case cases[] = {
      {"version file of another version", offer, release_archive("1.15.0", "1.13.0")},
      {"no executable", offer, release_archive("1.15.0", "1.15.0", false)},
      {"not an archive", offer, "junk"},
      {"the running version",
       {"1.14.2", "https://x/r", "", {}},
       release_archive("1.14.2", "1.14.2")},
  };
  // A fresh tree per case keeps the remains of one failure from hiding or causing another.
  for (const auto& c : cases) {
    Tree t;
    InstallTree tree{fs::canonical(t.root), "1.14.2"};
    EXPECT_FALSE(install_release(tree, c.offer, c.archive)) << c.what;
    EXPECT_EQ(t.current(), fs::path("versions/1.14.2")) << c.what;
    EXPECT_FALSE(fs::exists(t.root / "versions" / "1.15.0")) << c.what;
    EXPECT_TRUE(fs::exists(t.running / "orvane")) << c.what;
    EXPECT_FALSE(pending_executable(tree)) << c.what;
  }
}

TEST(Updater, VerifiesTheReleaseWithTheSignatureFromTheManifest) {
  fake::TempDir dir;
  testing::SigningKey key(dir.path, "release");
  const std::string bytes = release_archive("1.15.0", "1.15.0");
  // The manifest's signature (base64 of the .minisig file) of `bytes` signed as the file `name`.
  auto signature = [&](const std::string& name) {
    // The signature is tied to the file's name as well as its bytes, so the same bytes are written
    // under the wanted name before signing.
    testing::write_file(dir.path / name, bytes);
    testing::write_file(dir.path / "sig", key.sign(dir.path / name));
    // -w0 keeps the base64 on a single line; by default the tool wraps its output.
    EXPECT_EQ(testing::run("base64 -w0 " + testing::quoted(dir.path / "sig") + " > " +
                           testing::quoted(dir.path / "sig.b64")),
              0);
    return testing::read_file(dir.path / "sig.b64");
  };
  const std::string linux_name = "orvane-1.15.0-linux-x86_64.tar.gz";
  const std::string url = "https://app.orvane.com/releases/" + linux_name;
  UpdateOffer offer{"1.15.0", url, signature(linux_name), {}};
  EXPECT_TRUE(verify_release(key.setting(), offer, bytes));
  // Right bytes and right signature, but checked against the key built into the settings instead
  // of the one that signed.
  EXPECT_FALSE(verify_release(std::string(settings::kUpdatePubkey), offer, bytes));
  // `sig` still holds the plain text from the last signature() call, made for linux_name, so the
  // missing encoding is the only difference from the accepted offer.
  offer.signature = testing::read_file(dir.path / "sig");  // not in base64
  EXPECT_FALSE(verify_release(key.setting(), offer, bytes));

  // The signature must be for the very file the manifest offers this platform.
  struct Case {
    const char* what;
    std::string signed_name;
    std::string url;
  };
  // The first two pair a good address with a signature for another name. In the next two,
  // signature and address agree, but the name lacks this platform or the version. The last has a
  // good signature and an address that ends without a file name.
  const Case cases[] = {
      {"another platform's file", "orvane-1.15.0-darwin-aarch64.tar.gz", url},
      {"a file of another name", "orvane-1.15.0-linux-x86_64-debug.tar.gz", url},
      {"an address naming another platform", "orvane-1.15.0-darwin-aarch64.tar.gz",
       "https://app.orvane.com/releases/orvane-1.15.0-darwin-aarch64.tar.gz"},
      {"an address naming no version", "orvane-linux-x86_64.tar.gz",
       "https://app.orvane.com/releases/orvane-linux-x86_64.tar.gz"},
      {"an address naming no file", linux_name, "https://app.orvane.com/"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(
        verify_release(key.setting(), {"1.15.0", c.url, signature(c.signed_name), {}}, bytes))
        << c.what;
  }
}

}  // namespace
}  // namespace orvane

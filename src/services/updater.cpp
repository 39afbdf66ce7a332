#include "services/updater.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <charconv>
#include <random>

#include "base/json.h"
#include "base/text.h"
#include "base/url.h"
#include "core/data_files.h"
#include "services/https_get.h"
#include "services/minisign.h"
#include "services/notes.h"
#include "services/release_archive.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// "major.minor.patch" in decimal digits only: the text also names a folder.
std::optional<std::array<std::uint64_t, 3>> parse_plain_version(std::string_view text) {
  std::array<std::uint64_t, 3> parts{};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (std::size_t i = 0; i < 3; ++i) {
    if (p == end || *p < '0' || *p > '9') return std::nullopt;
    auto [next, ec] = std::from_chars(p, end, parts[i]);
    if (ec != std::errc()) return std::nullopt;
    p = next;
    if (i < 2) {
      if (p == end || *p != '.') return std::nullopt;
      ++p;
    }
  }
  if (p != end) return std::nullopt;
  return parts;
}

constexpr std::string_view kCurrentName = "current";
constexpr std::string_view kPendingName = "pending";
constexpr std::string_view kStagingPrefix = ".staging-";

// An installation's hold on the versions folder, so that no other process takes its staging
// folder or half-made link for a leftover. The system drops it when the process ends, however it
// ends.
class InstallLock {
 public:
  explicit InstallLock(const fs::path& versions)
      : fd_(open(versions.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    held_ = fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~InstallLock() {
    if (fd_ >= 0) close(fd_);
  }
  InstallLock(const InstallLock&) = delete;
  InstallLock& operator=(const InstallLock&) = delete;
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

std::string random_suffix() {
  std::random_device rd;
  return std::to_string(rd()) + std::to_string(rd());
}

// A stamp of the unpacked tree: a regular file itself, never a link leading elsewhere.
std::optional<std::string> read_stamp(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return std::nullopt;
  return read_small_file(path, 256);
}

// The start of the name of the link made beside ROOT/`name` before it is renamed over it.
std::string temporary_link_prefix(std::string_view name) {
  // Appended, not concatenated: GCC 12 warns falsely (-Wrestrict) on `"." + name` at -O3.
  std::string prefix = ".";
  prefix.append(name).append("-");
  return prefix;
}

// Points ROOT/`name` at versions/`version`, by one rename of a link made beside it.
bool point_link(const fs::path& root, std::string_view name, std::string_view version) {
  std::error_code ec;
  fs::path link = root / (temporary_link_prefix(name) + random_suffix());
  fs::create_directory_symlink(fs::path("versions") / version, link, ec);
  if (ec) return false;
  fs::rename(link, root / name, ec);
  if (ec) fs::remove(link, ec);
  return !ec;
}

// The real folder of the version that `exe` is the executable of, when it lies in a managed tree
// (ROOT/versions/<version>/orvane once links are resolved).
std::optional<fs::path> version_folder(const fs::path& exe) {
  std::error_code ec;
  fs::path real = fs::canonical(exe, ec);
  if (ec || real.filename() != kExecutableName ||
      real.parent_path().parent_path().filename() != "versions") {
    return std::nullopt;
  }
  return real.parent_path();
}

// Whether `link` is a link that leads to `folder`.
bool links_to(const fs::path& link, const fs::path& folder) {
  std::error_code ec;
  return fs::is_symlink(link, ec) && fs::canonical(link, ec) == folder && !ec;
}

// Whether the unpacked folder holds the executable of `version` and says so.
bool holds_version(const fs::path& dir, std::string_view version) {
  std::error_code ec;
  auto stamp = read_stamp(dir / kVersionFileName);
  auto exe = fs::symlink_status(dir / kExecutableName, ec);
  return stamp && trim(*stamp) == version && fs::is_regular_file(exe) &&
         (exe.permissions() & fs::perms::owner_exec) != fs::perms::none;
}

// The last segment of the release's address: the file name its signature must name.
std::string release_file_name(std::string_view url) {
  std::optional<Url> parsed = parse_url(url);
  if (!parsed || parsed->has_opaque_path || parsed->path_segments.empty()) return {};
  return parsed->path_segments.back();
}

// Whether `name` holds this platform's name as a whole word: "-linux-x86_64." but not inside
// a longer name.
bool names_platform(std::string_view name) {
  auto joins = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  for (std::size_t at = name.find(kUpdatePlatform); at != std::string_view::npos;
       at = name.find(kUpdatePlatform, at + 1)) {
    std::size_t end = at + kUpdatePlatform.size();
    if ((at == 0 || !joins(name[at - 1])) && (end == name.size() || !joins(name[end]))) return true;
  }
  return false;
}

}  // namespace

bool version_newer(std::string_view candidate, std::string_view running) {
  // Only plain x.y.z versions: the offered one becomes a folder name.
  return parse_plain_version(candidate) && parse_plain_version(running) &&
         is_newer_version(candidate, running);
}

std::optional<InstallTree> managed_install(const fs::path& exe, std::string_view version) {
  std::optional<fs::path> folder = version_folder(exe);
  if (!folder || folder->filename() != version) return std::nullopt;
  fs::path root = folder->parent_path().parent_path();
  if (!links_to(root / kCurrentName, *folder)) return std::nullopt;
  if (access(root.c_str(), W_OK) != 0 || access((root / "versions").c_str(), W_OK) != 0) {
    return std::nullopt;
  }
  return InstallTree{root, std::string(version)};
}

UpdateCheck parse_manifest(std::string_view body, std::string_view running_version) {
  UpdateCheck error;
  auto json = parse_json(body);
  if (!json || !json->is_object()) return error;
  const Json* version = find_key(*json, "version");
  if (!version || !version->is_string() ||
      !parse_plain_version(version->get_ref<const std::string&>())) {
    return error;
  }
  if (!version_newer(version->get_ref<const std::string&>(), running_version)) {
    return {UpdateCheck::Kind::kNone, {}};
  }
  const Json* platforms = find_key(*json, "platforms");
  const Json* entry = platforms ? find_key(*platforms, kUpdatePlatform) : nullptr;
  const Json* url = entry ? find_key(*entry, "url") : nullptr;
  const Json* signature = entry ? find_key(*entry, "signature") : nullptr;
  const Json* size = entry ? find_key(*entry, "size") : nullptr;
  if (!url || !url->is_string() || !starts_with(url->get_ref<const std::string&>(), "https://") ||
      !signature || !signature->is_string() ||
      (size && !size->is_null() && !size->is_number_unsigned())) {
    return error;
  }
  UpdateOffer offer;
  offer.version = version->get<std::string>();
  offer.url = url->get<std::string>();
  offer.signature = signature->get<std::string>();
  if (size && size->is_number_unsigned()) {
    offer.size = size->get<std::uint64_t>();
    if (*offer.size > kMaxReleaseBytes) return error;
  }
  return {UpdateCheck::Kind::kOffer, std::move(offer)};
}

UpdateCheck fetch_manifest(const std::string& endpoint, std::string_view running_version,
                           const UpdaterConnection& connection) {
  auto body =
      https_get({endpoint, kMaxManifestBytes, connection.timeout_s, false, connection.ca_file});
  if (!body) return {};
  return parse_manifest(*body, running_version);
}

std::optional<std::string> download_release(const UpdateOffer& offer,
                                            const UpdaterConnection& connection,
                                            const UpdateChunkHandler& on_chunk) {
  // With a size in the manifest, that is the release: a byte more or less fails.
  HttpsGet request{offer.url, offer.size.value_or(kMaxReleaseBytes), connection.timeout_s,
                   offer.size.has_value(), connection.ca_file};
  return https_get(request, on_chunk);
}

bool verify_release(std::string_view pubkey_setting, const UpdateOffer& offer,
                    std::string_view bytes) {
  // The signed file must be the one offered: this version, this platform, this very name.
  const std::string name = release_file_name(offer.url);
  if (!names_version(name, offer.version) || !names_platform(name)) return false;
  auto key = minisign_key_from_setting(pubkey_setting);
  auto sig = signature_file_from_base64(offer.signature);
  return key && sig && minisign_verify(*key, *sig, bytes, name);
}

bool install_release(const InstallTree& tree, const UpdateOffer& offer, std::string_view bytes) {
  if (!parse_plain_version(offer.version) || offer.version == tree.running_version) return false;
  fs::path versions = tree.root / "versions";
  InstallLock lock(versions);
  if (!lock.held()) return false;
  std::error_code ec;
  fs::path staging = versions / (std::string(kStagingPrefix) + random_suffix());
  if (!fs::create_directory(staging, ec)) return false;
  bool ok = false;
  if (auto top = unpack_release(bytes, staging);
      top && holds_version(staging / *top, offer.version)) {
    fs::path target = versions / offer.version;
    // What an earlier installation of this version left goes aside, and back on failure.
    fs::path earlier = staging / "earlier";
    bool moved = fs::exists(fs::symlink_status(target, ec));
    ec.clear();
    if (moved) fs::rename(target, earlier, ec);
    if (!ec) fs::rename(staging / *top, target, ec);
    ok = !ec && point_link(tree.root, kPendingName, offer.version);
    if (!ok && moved) {
      fs::remove_all(target, ec);
      fs::rename(earlier, target, ec);
    }
  }
  fs::remove_all(staging, ec);
  return ok;
}

std::optional<fs::path> pending_executable(const InstallTree& tree) {
  std::error_code ec;
  fs::path link = fs::read_symlink(tree.root / kPendingName, ec);
  auto parts = link.begin();
  if (ec || std::distance(link.begin(), link.end()) != 2 || *parts != "versions" ||
      !parse_plain_version((++parts)->string())) {
    return std::nullopt;
  }
  return tree.root / link / kExecutableName;
}

void drop_pending(const InstallTree& tree) {
  std::error_code ec;
  fs::remove(tree.root / kPendingName, ec);
}

bool confirm_pending(const fs::path& exe) {
  std::optional<fs::path> folder = version_folder(exe);
  if (!folder) return false;
  fs::path root = folder->parent_path().parent_path();
  fs::path pending = root / kPendingName;
  std::error_code ec;
  if (!links_to(pending, *folder) || !fs::is_symlink(root / kCurrentName, ec)) return false;
  fs::rename(pending, root / kCurrentName, ec);
  return !ec;
}

void remove_install_leftovers(const InstallTree& tree) {
  fs::path versions = tree.root / "versions";
  // Held by an installation at work: what looks left over may be its own.
  InstallLock lock(versions);
  if (!lock.held()) return;
  auto sweep = [](const fs::path& dir, std::initializer_list<std::string> prefixes) {
    std::error_code ec;
    std::vector<fs::path> found;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      for (std::string_view prefix : prefixes) {
        if (starts_with(name, prefix)) found.push_back(it->path());
      }
    }
    for (const fs::path& path : found) fs::remove_all(path, ec);
  };
  sweep(versions, {std::string(kStagingPrefix)});
  sweep(tree.root, {temporary_link_prefix(kCurrentName), temporary_link_prefix(kPendingName)});
}

}  // namespace orvane

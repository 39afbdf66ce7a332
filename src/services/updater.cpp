#include "services/updater.h"

#include <unistd.h>

#include <charconv>
#include <random>

#include "base/json.h"
#include "base/text.h"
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

std::string random_suffix() {
  std::random_device rd;
  return std::to_string(rd()) + std::to_string(rd());
}

std::optional<std::string> read_small_file(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(path, ec)) || fs::file_size(path, ec) > 256 || ec) {
    return std::nullopt;
  }
  std::string text(fs::file_size(path), '\0');
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  std::size_t n = std::fread(text.data(), 1, text.size(), f);
  std::fclose(f);
  if (n != text.size()) return std::nullopt;
  return text;
}

// Whether the unpacked folder holds the executable of `version` and says so.
bool holds_version(const fs::path& dir, std::string_view version) {
  std::error_code ec;
  auto stamp = read_small_file(dir / kVersionFileName);
  auto exe = fs::symlink_status(dir / kExecutableName, ec);
  return stamp && trim(*stamp) == version && fs::is_regular_file(exe) &&
         (exe.permissions() & fs::perms::owner_exec) != fs::perms::none;
}

}  // namespace

bool version_newer(std::string_view candidate, std::string_view running) {
  // Only plain x.y.z versions: the offered one becomes a folder name.
  return parse_plain_version(candidate) && parse_plain_version(running) &&
         is_newer_version(candidate, running);
}

std::optional<InstallTree> managed_install(const fs::path& exe, std::string_view version) {
  std::error_code ec;
  fs::path real = fs::canonical(exe, ec);
  if (ec || real.filename() != kExecutableName || real.parent_path().filename() != version ||
      real.parent_path().parent_path().filename() != "versions") {
    return std::nullopt;
  }
  fs::path root = real.parent_path().parent_path().parent_path();
  fs::path current = root / "current";
  if (!fs::is_symlink(current, ec) || fs::canonical(current, ec) != real.parent_path() || ec) {
    return std::nullopt;
  }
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
  auto key = minisign_key_from_setting(pubkey_setting);
  auto sig = signature_file_from_base64(offer.signature);
  return key && sig && minisign_verify(*key, *sig, bytes, offer.version);
}

bool switch_current(const InstallTree& tree, std::string_view version) {
  std::error_code ec;
  fs::path link = tree.root / (".current-" + random_suffix());
  fs::create_directory_symlink(fs::path("versions") / version, link, ec);
  if (ec) return false;
  fs::rename(link, tree.root / "current", ec);
  if (ec) fs::remove(link, ec);
  return !ec;
}

bool install_release(const InstallTree& tree, const UpdateOffer& offer, std::string_view bytes) {
  if (!parse_plain_version(offer.version) || offer.version == tree.running_version) return false;
  std::error_code ec;
  fs::path versions = tree.root / "versions";
  fs::path staging = versions / (".staging-" + random_suffix());
  if (!fs::create_directory(staging, ec)) return false;
  bool ok = false;
  if (auto top = unpack_release(bytes, staging);
      top && holds_version(staging / *top, offer.version)) {
    fs::path target = versions / offer.version;
    // What an earlier installation of this version left goes aside, and back on failure, so
    // `current` never points at nothing.
    fs::path earlier = staging / "earlier";
    bool moved = fs::exists(fs::symlink_status(target, ec));
    ec.clear();
    if (moved) fs::rename(target, earlier, ec);
    if (!ec) fs::rename(staging / *top, target, ec);
    ok = !ec && switch_current(tree, offer.version);
    if (!ok && moved) {
      fs::remove_all(target, ec);
      fs::rename(earlier, target, ec);
    }
  }
  fs::remove_all(staging, ec);
  return ok;
}

}  // namespace orvane

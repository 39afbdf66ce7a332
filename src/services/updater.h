// The updater facility's own work, the same on every platform that installs into a tree of its
// own: the manifest, the download, the signature check, and the installation beside the running
// version, switched over by one atomic rename.
//
// The managed tree:
//   ROOT/versions/1.14.2/orvane   each version in a folder of its own, with its VERSION file
//   ROOT/current -> versions/1.14.2
// The application is started through ROOT/current/orvane.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace orvane {

// The manifest's entry for the platform we run on.
#if defined(__APPLE__)
inline constexpr std::string_view kUpdatePlatform = "darwin-x86_64";
#else
inline constexpr std::string_view kUpdatePlatform = "linux-x86_64";
#endif
inline constexpr std::uint64_t kMaxManifestBytes = 64 * 1024;
// A release without a size in the manifest is cut off past this.
inline constexpr std::uint64_t kMaxReleaseBytes = 512ull * 1024 * 1024;
inline constexpr std::string_view kExecutableName = "orvane";
inline constexpr std::string_view kVersionFileName = "VERSION";

struct InstallTree {
  std::filesystem::path root;
  std::string running_version;
};

// The tree the running executable `exe` belongs to, when it is one the application manages and
// may write: nothing for any other installation (a system package, a read-only place).
std::optional<InstallTree> managed_install(const std::filesystem::path& exe,
                                           std::string_view version);

// Whether `candidate` is a version "major.minor.patch" newer than `running`.
bool version_newer(std::string_view candidate, std::string_view running);

// The manifest: {"version": "1.15.0", "platforms": {"linux-x86_64": {"url": "https://…",
// "signature": "<base64 of the .minisig file>", "size": 12345}}}; `size` may be left out.
UpdateCheck parse_manifest(std::string_view body, std::string_view running_version);

struct UpdaterConnection {
  std::uint64_t timeout_s = 900;
  std::string ca_file;  // empty: the system's trusted authorities
};

UpdateCheck fetch_manifest(const std::string& endpoint, std::string_view running_version,
                           const UpdaterConnection& connection);
std::optional<std::string> download_release(const UpdateOffer& offer,
                                            const UpdaterConnection& connection,
                                            const UpdateChunkHandler& on_chunk);
// The release against its signature and the public-key setting.
bool verify_release(std::string_view pubkey_setting, const UpdateOffer& offer,
                    std::string_view bytes);

// Unpacks the release into a staging folder of the tree, checks it holds the offered version's
// executable, moves it to versions/VERSION and points `current` at it. On failure `current` and
// the running version are as they were.
bool install_release(const InstallTree& tree, const UpdateOffer& offer, std::string_view bytes);

// Points `current` at versions/`version`, by one rename.
bool switch_current(const InstallTree& tree, std::string_view version);

}  // namespace orvane

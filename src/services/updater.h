// The updater facility's own work, the same on every platform that installs into a tree of its
// own: the manifest, the download, the signature check, and the installation beside the running
// version, switched over by one atomic rename once the new version has shown it runs.
//
// The managed tree:
//   ROOT/versions/1.14.2/orvane   each version in a folder of its own, with its VERSION file
//   ROOT/current -> versions/1.14.2
//   ROOT/pending -> versions/1.15.0   installed, started by the restart, not yet confirmed
// The application is started through ROOT/current/orvane. A new version becomes `current` only
// when it confirms, from its own process, that it came up; one that never does leaves `current`
// on the version before it.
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
// executable, moves it to versions/VERSION and points `pending` at it. `current` and the running
// version are left as they are.
bool install_release(const InstallTree& tree, const UpdateOffer& offer, std::string_view bytes);

// The executable of the version `pending` points at, for the restart to start.
std::optional<std::filesystem::path> pending_executable(const InstallTree& tree);

// Forgets the pending version (its restart failed): the tree is back to `current` alone.
void drop_pending(const InstallTree& tree);

// In the process of `exe`, once it is up: when `exe` is the executable of the pending version,
// that version becomes `current`, by one rename of `pending` over it.
bool confirm_pending(const std::filesystem::path& exe);

// Removes what interrupted installations left in the tree (staging folders, half-made links),
// unless an installation runs at this moment.
void remove_install_leftovers(const InstallTree& tree);

}  // namespace orvane

// Release archives: gzip-compressed tar files holding one top folder. Each entry is checked
// before it is written, so nothing is ever written outside the staging folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

struct ArchiveLimits {
  std::size_t max_entries = 10'000;
  std::uint64_t max_bytes = 1024ull * 1024 * 1024;  // unpacked file contents, in all
};

// Unpacks `bytes` into `staging`, an existing empty folder, and returns the name of the one top
// folder. Nothing when the archive is not gzip + tar, holds more than one top folder, an absolute
// path, a ".." component, a link that leads outside the top folder (by its text or through other
// links), a hard link, a device, a pipe or a socket, or passes a limit; what was unpacked before
// the fault was found stays in `staging` for the caller to remove.
std::optional<std::string> unpack_release(std::string_view bytes,
                                          const std::filesystem::path& staging,
                                          const ArchiveLimits& limits = {});

}  // namespace orvane

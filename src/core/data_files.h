// Small files of the application data directory: read whole within a size bound, and replaced
// whole, so a crash or a full disk never leaves a truncated file. Only a regular file is read:
// anything else found under a file's name (a FIFO, a device, a directory) counts as no file, and
// the read never waits for a writer.
#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "core/app.h"

namespace orvane {

// <data dir>/<name>, or nothing when the platform gives no data directory.
std::optional<std::filesystem::path> data_file_path(App& app, std::string_view name);

// Reading a file whole: only a regular file, and never more than `max_bytes` of it kept (one that
// grows past them while read is too large).
struct FileRead {
  enum class Status { kOk, kTooLarge, kUnreadable } status = Status::kUnreadable;
  std::string bytes;
};
FileRead read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

// The whole file, or nothing when it is missing, unreadable, no regular file or longer than
// `max_bytes`.
std::optional<std::string> read_small_file(
    const std::filesystem::path& path,
    std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

// The one JSON value of a file written by us (parse_json's nesting limit applies); nothing when
// the file cannot be read within `max_bytes`, is no valid UTF-8 or holds anything else.
std::optional<Json> read_json_file(const std::filesystem::path& path,
                                   std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

// Creates the file's directory when missing, writes the bytes beside the file and renames them
// over it. On failure the old file stays as it was. False on failure.
bool replace_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace orvane

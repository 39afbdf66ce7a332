// The embedded page table: the files of dist/, stored Brotli-compressed in the program.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvane {

struct EmbeddedFile {
  std::string_view path;  // with a leading "/"
  std::span<const unsigned char> brotli;
  std::size_t plain_size = 0;
};

struct AssetTable {
  std::span<const EmbeddedFile> files;
  // The two page scripts as plain text, for init scripts.
  std::string_view desktop_script;
  std::string_view veille_script;
};

// Generated at build time from dist/.
const AssetTable& embedded_assets();

// The decompressed bytes of the file at `path`, or nothing when the table has no such file or
// its data does not decompress.
std::optional<std::string> serve_asset(const AssetTable& table, std::string_view path);

// Content type from the file extension.
std::string_view content_type_for(std::string_view path);

}  // namespace orvane

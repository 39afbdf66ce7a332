/*
 * Finds an embedded file by its exact path, unpacks it into a fresh string, and picks a content
 * type from the path's ending.
 */
#include "core/assets.h"

#include <brotli/decode.h>

#include "base/text.h"

namespace orvane {

std::optional<std::string> serve_asset(const AssetTable& table, std::string_view path) {
  for (const EmbeddedFile& file : table.files) {
    if (file.path != path) continue;
    std::string out(file.plain_size, '\0');
    std::size_t out_size = out.size();
    auto* dest = reinterpret_cast<std::uint8_t*>(out.data());
    // The decoder may write at most plain_size bytes, so longer output makes it fail, while
    // shorter output is caught by the size comparison.
    if (BrotliDecoderDecompress(file.brotli.size(), file.brotli.data(), &out_size, dest) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        out_size != file.plain_size) {
      return std::nullopt;
    }
    return out;
  }
  return std::nullopt;
}

std::string_view content_type_for(std::string_view path) {
  struct Kind {
    std::string_view ext, type;
  };
  static constexpr Kind kKinds[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".json", "application/json"},
  };
  for (const Kind& kind : kKinds) {
    if (ends_with(path, kind.ext)) return kind.type;
  }
  // An ending outside the table, or no ending, gets the generic binary type.
  return "application/octet-stream";
}

}  // namespace orvane

#include "services/download_names.h"

#include "base/text.h"

namespace orvane {

std::string download_file_name(std::string_view suggested, unsigned copy, std::size_t max_bytes) {
  // Only the last part: the server's name must not lead out of the folder.
  std::string_view name = suggested;
  while (!name.empty() && name.back() == '/') name.remove_suffix(1);
  if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos) {
    name.remove_prefix(slash + 1);
  }
  if (name.empty() || name == "." || name == "..") name = "download";

  std::string_view stem = name;
  std::string_view extension;
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0 && name.size() - dot <= kMaxExtensionBytes) {
    stem = name.substr(0, dot);
    extension = name.substr(dot);
  }
  const std::string number = copy == 0 ? "" : " (" + std::to_string(copy) + ")";
  std::string out = cut_bytes(stem, max_bytes - number.size() - extension.size());
  out += number;
  out += extension;
  return out;
}

}  // namespace orvane

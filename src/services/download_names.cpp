/*
 * Turns a server's suggested name into a path in a folder, already taken for the caller. One
 * function builds a candidate from a copy number; the other counts up from 0 and creates an empty
 * file under the first candidate it can take. The files on disk are the only record of which names
 * are used.
 */
#include "services/download_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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
  // The length includes the dot, and a leading dot starts no extension, so ".profile" is all stem.
  // For copy 1, "data.tar.gz" splits at its last dot and becomes "data.tar (1).gz".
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

namespace {

// A link that leads nowhere holds its name too.
bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string reserve_download_path(const std::string& dir, std::string_view suggested,
                                  std::string_view part_suffix) {
  int error = EEXIST;
  // Starting at EEXIST lets the first round run. Only a taken name leads to the next number; any
  // other error from open ends the loop.
  for (unsigned n = 0; n < 1000 && error == EEXIST; ++n) {
    const std::string name =
        download_file_name(suggested, n, kMaxFileNameBytes - part_suffix.size());
    const std::string path = dir + "/" + name;
    if (!part_suffix.empty()) {
      if (exists(path + std::string(part_suffix))) continue;
      // The part name of a download reserved before, which its backend has yet to write.
      if (name.size() > part_suffix.size() && name.ends_with(part_suffix) &&
          exists(path.substr(0, path.size() - part_suffix.size()))) {
        continue;
      }
    }
    // O_EXCL checks and creates in one step, leaving no gap for another download to take the name.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      close(fd);
      return path;
    }
    error = errno;
  }
  std::fprintf(stderr, "Orvane: a download cannot be written in %s: %s\n", dir.c_str(),
               std::strerror(error));
  return {};
}

}  // namespace orvane

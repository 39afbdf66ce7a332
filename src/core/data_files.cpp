#include "core/data_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <system_error>

#include "base/text.h"

namespace orvane {
namespace {

bool write_all(int fd, const std::string& bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<std::filesystem::path> data_file_path(App& app, std::string_view name) {
  auto dir = app.platform.app_data_dir();
  if (!dir || dir->empty()) return std::nullopt;
  return std::filesystem::path(*dir) / name;
}

std::optional<std::string> read_small_file(const std::filesystem::path& path,
                                           std::size_t max_bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  char chunk[16 * 1024];
  while (in) {
    in.read(chunk, sizeof chunk);
    const auto n = static_cast<std::size_t>(in.gcount());
    if (n > max_bytes - text.size()) return std::nullopt;
    text.append(chunk, n);
  }
  if (in.bad()) return std::nullopt;
  return text;
}

std::optional<Json> read_json_file(const std::filesystem::path& path, std::size_t max_bytes) {
  auto text = read_small_file(path, max_bytes);
  // parse_json would repair invalid UTF-8; a file that needs repair is not ours.
  if (!text || !valid_utf8(*text)) return std::nullopt;
  return parse_json(*text);
}

bool replace_file(const std::filesystem::path& path, const std::string& bytes) {
  std::error_code ignored;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);

  static std::atomic<unsigned> counter{0};
  std::filesystem::path temp = path;
  temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);

  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // The data must be on disk before the rename makes it the file, or a power cut could leave
  // an empty file under the old name.
  bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace orvane

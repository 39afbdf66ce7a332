#include "core/data_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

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

FileRead read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
  FileRead result;
  // Non-blocking, so that a FIFO cannot hold the open until some writer comes; it is refused just
  // below. Reads of a regular file never wait either way.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return result;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    ::close(fd);
    return result;
  }
  if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) {
    ::close(fd);
    result.status = FileRead::Status::kTooLarge;
    return result;
  }
  // The file may grow after the size check: the bound holds for what is read.
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char chunk[16 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return result;
    }
    if (n == 0) break;
    if (static_cast<std::size_t>(n) > max_bytes - bytes.size()) {
      ::close(fd);
      result.status = FileRead::Status::kTooLarge;
      return result;
    }
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  result.status = FileRead::Status::kOk;
  result.bytes = std::move(bytes);
  return result;
}

std::optional<std::string> read_small_file(const std::filesystem::path& path,
                                           std::size_t max_bytes) {
  FileRead read = read_regular_file(path, max_bytes);
  if (read.status != FileRead::Status::kOk) return std::nullopt;
  return std::move(read.bytes);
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

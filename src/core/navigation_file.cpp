#include "core/navigation_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "base/text.h"
#include "core/lists.h"
#include "core/spaces.h"
#include "core/state_map.h"

namespace orvane {
namespace {

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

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

// Writes the bytes beside `path` and renames them over it; on any failure the old file stays as
// it was and the temporary file is removed.
bool replace_file(const std::filesystem::path& path, const std::string& bytes) {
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

// Up to `max` entries of a list that pass `bound`, as bounded.
Json bounded_list(const Json& list, std::size_t max, std::optional<Json> (*bound)(const Json&)) {
  Json out = Json::array();
  for (const Json& entry : list) {
    if (out.size() == max) break;
    if (auto kept = bound(entry)) out.push_back(std::move(*kept));
  }
  return out;
}

// A persisted key's value from the file within the bounds the running lists keep: the file is
// outside input, and a swollen one must not come back into the map at every start. A value of
// another shape loads bounded; its users take it as empty.
Json bounded_file_value(std::string_view key, const Json& value) {
  if (key == "navs" && value.is_object()) {
    Json navs = Json::object();
    for (std::string_view space : kSpaceKeys) {
      const Json* links = find_key(value, space);
      if (links && links->is_array()) {
        navs[std::string(space)] = bounded_list(*links, kMaxNavLinks, bounded_nav_link);
      }
    }
    return navs;
  }
  if ((key == "favs" || key == "recents") && value.is_array()) {
    return bounded_list(value, key == "favs" ? kMaxFavourites : kMaxRecents, bounded_page_entry);
  }
  return bounded_value(value);
}

}  // namespace

std::optional<std::filesystem::path> navigation_file_path(App& app) {
  auto dir = app.platform.app_data_dir();
  if (!dir || dir->empty()) return std::nullopt;
  return std::filesystem::path(*dir) / "navigation.json";
}

std::vector<std::pair<std::string_view, Json>> persisted_state_keys(const Json& locked_map) {
  std::vector<std::pair<std::string_view, Json>> out;
  for (std::string_view key : kPersistedKeys) {
    if (const Json* value = find_key(locked_map, key)) out.emplace_back(key, *value);
  }
  return out;
}

void load_navigation_file(App& app, Json& locked_map) {
  auto path = navigation_file_path(app);
  if (!path) return;
  auto text = read_whole_file(*path);
  // parse_json would repair invalid UTF-8; a file that needs repair is not ours.
  if (!text || !valid_utf8(*text)) return;
  auto value = parse_json(*text);
  if (!value || !value->is_object()) return;
  for (std::string_view key : kPersistedKeys) {
    if (const Json* found = find_key(*value, key)) {
      locked_map[std::string(key)] = bounded_file_value(key, *found);
    }
  }
}

void save_navigation_file(App& app) {
  auto path = navigation_file_path(app);
  if (!path) return;
  Json file = Json::object();
  for (auto& [key, value] :
       app.state.shared_state.with([](Json& map) { return persisted_state_keys(map); })) {
    file[std::string(key)] = std::move(value);
  }
  const std::string text = to_compact(file);
  std::error_code ignored;
  if (path->has_parent_path()) std::filesystem::create_directories(path->parent_path(), ignored);
  replace_file(*path, text);
}

}  // namespace orvane

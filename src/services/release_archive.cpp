#include "services/release_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <deque>
#include <memory>
#include <vector>

namespace orvane {
namespace {

constexpr std::size_t kMaxPath = 1024;

struct ReadCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteCloser {
  void operator()(archive* a) const { archive_write_free(a); }
};

// The components of a relative path without "." ones; nothing for an absolute path, a ".."
// component or an over-long path.
std::optional<std::vector<std::string>> components(std::string_view path) {
  if (path.empty() || path.size() > kMaxPath || path.front() == '/') return std::nullopt;
  std::vector<std::string> parts;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

// Whether a symbolic link at `entry` (components from the top folder's parent) pointing to
// `target` stays inside the top folder.
bool link_stays_inside(const std::vector<std::string>& entry, std::string_view target) {
  if (target.empty() || target.size() > kMaxPath || target.front() == '/') return false;
  // Depth below the top folder of the link's own folder.
  std::ptrdiff_t depth = static_cast<std::ptrdiff_t>(entry.size()) - 2;
  while (!target.empty()) {
    std::size_t slash = target.find('/');
    std::string_view part = target.substr(0, slash);
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    if (slash == std::string_view::npos) break;
    target.remove_prefix(slash + 1);
  }
  return true;
}

// Whether the path `rel` (components below `root`) leads to a place inside `root` when the system
// looks it up: every link met on the way is followed where it really leads in the staged tree,
// and every ".." climbs from where the lookup really is. A text that stays inside can still leave
// through a link to ".." or a chain of such links.
bool resolves_inside(const std::filesystem::path& root, const std::filesystem::path& rel) {
  constexpr int kMaxLinks = 40;  // as many as the system follows in one lookup
  std::vector<std::string> at;   // where the lookup is, below `root`: real folders only
  std::deque<std::string> rest;
  for (const auto& part : rel) rest.push_back(part.string());
  int links = 0;
  while (!rest.empty()) {
    std::string part = std::move(rest.front());
    rest.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (at.empty()) return false;
      at.pop_back();
      continue;
    }
    std::filesystem::path here = root;
    for (const auto& folder : at) here /= folder;
    here /= part;
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(here, ec))) {
      // A folder, a file, or nothing (then the rest is taken as written).
      at.push_back(std::move(part));
      continue;
    }
    std::string target = std::filesystem::read_symlink(here, ec).string();
    if (ec || ++links > kMaxLinks || target.empty() || target.size() > kMaxPath ||
        target.front() == '/') {
      return false;
    }
    std::filesystem::path next(target);
    rest.insert(rest.begin(), next.begin(), next.end());
  }
  return true;
}

// Whether every link in the unpacked tree `root` leads inside it.
bool links_stay_inside(const std::filesystem::path& root) {
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->is_symlink(ec) && !resolves_inside(root, it->path().lexically_relative(root))) {
      return false;
    }
  }
  return !ec;
}

bool copy_data(archive* in, archive* out, std::uint64_t& total, std::uint64_t max_bytes) {
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  while (true) {
    int r = archive_read_data_block(in, &block, &size, &offset);
    if (r == ARCHIVE_EOF) return true;
    if (r != ARCHIVE_OK) return false;
    total += size;
    if (total > max_bytes) return false;
    if (archive_write_data_block(out, block, size, offset) != ARCHIVE_OK) return false;
  }
}

}  // namespace

std::optional<std::string> unpack_release(std::string_view bytes,
                                          const std::filesystem::path& staging,
                                          const ArchiveLimits& limits) {
  std::unique_ptr<archive, ReadCloser> in(archive_read_new());
  std::unique_ptr<archive, WriteCloser> out(archive_write_disk_new());
  if (!in || !out) return std::nullopt;
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  // libarchive's own guards behind the checks below (the paths written are absolute: the staging
  // folder's); owners are never set.
  archive_write_disk_set_options(out.get(),
                                 ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                     ARCHIVE_EXTRACT_NO_OVERWRITE | ARCHIVE_EXTRACT_PERM);
  if (archive_read_open_memory(in.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return std::nullopt;
  }

  std::optional<std::string> top;
  std::size_t entries = 0;
  std::uint64_t total = 0;
  archive_entry* entry = nullptr;
  while (true) {
    int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return std::nullopt;
    if (archive_filter_count(in.get()) != 2 ||
        archive_filter_code(in.get(), 0) != ARCHIVE_FILTER_GZIP ||
        (archive_format(in.get()) & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_TAR) {
      return std::nullopt;
    }
    if (++entries > limits.max_entries) return std::nullopt;

    const char* name = archive_entry_pathname(entry);
    auto parts = name ? components(name) : std::nullopt;
    if (!parts || parts->empty()) return std::nullopt;
    if (!top) top = parts->front();
    if (parts->front() != *top) return std::nullopt;
    if (archive_entry_hardlink(entry)) return std::nullopt;
    switch (archive_entry_filetype(entry)) {
      case AE_IFDIR:
        break;
      case AE_IFREG:
        if (parts->size() < 2) return std::nullopt;  // files only inside the top folder
        break;
      case AE_IFLNK: {
        const char* target = archive_entry_symlink(entry);
        if (parts->size() < 2 || !target || !link_stays_inside(*parts, target)) return std::nullopt;
        break;
      }
      default:
        return std::nullopt;  // devices, pipes, sockets
    }
    if (archive_entry_size(entry) < 0 ||
        static_cast<std::uint64_t>(archive_entry_size(entry)) > limits.max_bytes - total) {
      return std::nullopt;
    }

    std::filesystem::path dest = staging;
    for (const auto& part : *parts) dest /= part;
    archive_entry_set_pathname(entry, dest.c_str());
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK) return std::nullopt;
    if (archive_entry_filetype(entry) == AE_IFREG &&
        !copy_data(in.get(), out.get(), total, limits.max_bytes)) {
      return std::nullopt;
    }
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) return std::nullopt;
  }
  if (archive_write_close(out.get()) != ARCHIVE_OK) return std::nullopt;
  // Each link's text was checked alone; together, through one another, they may still leave.
  if (!top || !links_stay_inside(staging / *top)) return std::nullopt;
  return top;
}

}  // namespace orvane

#include "core/navigation_file.h"

#include <string>

#include "core/data_files.h"
#include "core/lists.h"
#include "core/spaces.h"
#include "core/state_map.h"

namespace orvane {
namespace {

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
  return data_file_path(app, "navigation.json");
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
  auto value = read_json_file(*path);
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
  replace_file(*path, to_compact(file));
}

}  // namespace orvane

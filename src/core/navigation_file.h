// The navigation file: favourites, recents, navigation links and the pane width, kept between
// runs as one compact JSON object in the application data directory.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "core/app.h"

namespace orvane {

// The state keys kept in the file, in the order loading and saving walk them.
inline constexpr std::array<std::string_view, 4> kPersistedKeys = {"recents", "favs", "navs",
                                                                   "paneW"};

// <data dir>/navigation.json, or nothing when the platform gives no data directory.
std::optional<std::filesystem::path> navigation_file_path(App& app);

// The persisted keys present in a locked state map, with copies of their values.
std::vector<std::pair<std::string_view, Json>> persisted_state_keys(const Json& locked_map);

// Copies the persisted keys of the file into the state map. Set-up calls it while it holds the
// state-map lock, so it never takes that lock. A missing, unreadable or malformed file loads
// nothing.
void load_navigation_file(App& app, Json& locked_map);

// Writes the persisted keys of the state map to the file, through a temporary file in the same
// directory renamed over the old one, so the file is always whole. Errors are ignored.
// Must be called without the state-map lock held.
void save_navigation_file(App& app);

}  // namespace orvane

// The state map: the one source of truth of the frame pages, changed through patches that are
// merged, broadcast to the frame pages and mirrored in the window title and the menu bar.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "core/app.h"

namespace orvane {

// The keys the native menus show; a change of any of them rebuilds the menu bar.
inline constexpr std::array<std::string_view, 7> kLookKeys = {"lang", "paneMode", "dense", "side",
                                                              "dark", "theme",    "acts"};

// Bounds of a value a page has us store in the map (and, for the lists, in the navigation file):
// far above what a real page sends, small enough that no page can swell the map, the patches or
// the file.
inline constexpr std::size_t kMaxStoredTextChars = 500;  // characters of a text
inline constexpr std::size_t kMaxStoredValues = 64;      // values in one, nested ones included

// A copy of a value from outside within those bounds: texts cut to kMaxStoredTextChars
// characters; lists and objects keep their first members until kMaxStoredValues values are
// taken in all; members whose name is longer than kMaxStoredTextChars bytes are dropped.
Json bounded_value(const Json& value);

// Merges the keys of `patch` (a JSON object; anything else is ignored) into the map, sends the
// patch to the frame pages, sets the main window's title, rebuilds the menu bar when a look key
// changed and pushes the side lists when the patch carries `favs` or `recents`.
// Must be called without the state-map lock held.
void apply_state_patch(App& app, Json patch);
// Whether merging `patch` into `map` changes a look key: present against absent, or another JSON
// value (an integer never equals a float).
bool changes_look_keys(const Json& map, const Json& patch);

void set_state_key(App& app, std::string_view key, Json value);

// A copy of the list under `key`, or an empty list when the key is absent or holds no list.
// The caller holds the state-map lock.
Json state_array(const Json& map, std::string_view key);

// The main window's title for a state map: "<page> — <space title>", or the space title alone;
// the page text cut for a native surface.
std::string window_title(const Json& map);

// Milliseconds since the Unix epoch, from the platform's wall clock.
std::uint64_t now_ms(App& app);

// Sends the favourites and recents to the page of the active content view when that page is
// https on the portal domain.
void push_sidebar_lists(App& app);

}  // namespace orvane

// Favourites, recents and the navigation links of each space: the favourite toggle and the two
// rules the report handler applies to each state report of the active content view.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/url.h"
#include "core/app.h"

namespace orvane {

inline constexpr std::size_t kMaxFavourites = 30;
inline constexpr std::size_t kMaxRecents = 12;
inline constexpr std::size_t kMaxNavLinks = 40;

// A favourite or recent page. Stored as the JSON object {"s":space,"t":title,"u":address}.
struct PageEntry {
  std::string u;  // address without fragment
  std::string t;  // title
  std::string s;  // space key, "" for none
};
Json to_json(const PageEntry& entry);

// A navigation link is kept as the JSON object {"t":text,"u":address}.

// An entry of the favourites or recents as kept: its texts `s`, `t` and `u` within the bounds
// of stored values, nothing else; nothing when it is no object or has no address within bounds.
std::optional<Json> bounded_page_entry(const Json& entry);
// A navigation link as kept: only its text `t`, cut, and its address `u`; nothing when either is
// missing or no text, or the address is over-long.
std::optional<Json> bounded_nav_link(const Json& link);

// Adds the page to the favourites or removes it, then patches and saves the list. Without a
// link, the page of the active content view (the state's `href`, `title`, `page`). Main thread;
// must be called without the state-map lock held.
void toggle_favourite(App& app, const std::optional<ContextLink>& link);

// The serialised address without its fragment ("#" included).
std::string url_without_fragment(const Url& url);

// True when the `u` members of two entries differ (a missing `u` counts as null).
bool recent_url_differs(const Json& a, const Json& b);

// The first 40 reported links that are objects with a text `t` and a text `u` naming a portal
// address of `space`, as kept (`bounded_nav_link`).
Json same_space_nav_links(const Json& reported, std::string_view space);

// Every trailing "/" removed.
std::string trim_trailing_slashes(std::string_view path);

// The address a report is about: its `href` when that parses, else the `href` of the previous
// report still in the map. Run under the state-map lock.
std::optional<Url> report_page_url(const Json& locked_map, const Json& report);

// The two report rules, run in this order under the state-map lock by the report handler. Each
// stores a changed list in the map, copies it into `patch`, and returns whether it changed.
bool apply_nav_links_rule(Json& locked_map, const Json& report, const std::optional<Url>& page,
                          Json& patch);
bool apply_recents_rule(Json& locked_map, const Json& report, const std::optional<Url>& page,
                        Json& patch);

}  // namespace orvane

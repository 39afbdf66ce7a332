/*
 * Maintains the favourites, the recents and the menu links of each space, held as JSON in the
 * shared state. toggle_favourite does the whole job: it edits the map, then publishes and saves
 * the list. The two apply rules only edit the map they are given, copy the changed key into patch
 * and return whether anything changed, leaving the rest to their caller. New addresses must be
 * storable portal pages, and texts are cut to a maximum length.
 */
#include "core/lists.h"

#include <utility>

#include "base/text.h"
#include "core/navigation_file.h"
#include "core/spaces.h"
#include "core/state_map.h"

namespace orvane {
namespace {

// The pointer refers into the object, so use it before the object changes or goes away. A missing
// member and one of another type both give null.
const std::string* text_member(const Json& object, std::string_view key) {
  const Json* value = find_key(object, key);
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

std::optional<Url> parse_text_url(const std::string* text) {
  if (!text) return std::nullopt;
  return parse_page_address(*text);
}

std::string bounded_text(std::string_view text) { return cut_chars(text, kMaxStoredTextChars); }

// The member when it is a text no longer than `max_bytes`.
const std::string* short_text_member(const Json& object, std::string_view key,
                                     std::size_t max_bytes) {
  // Too long an address is refused, not cut, since a shortened one could lead elsewhere.
  const std::string* text = text_member(object, key);
  return text && text->size() <= max_bytes ? text : nullptr;
}

}  // namespace

Json to_json(const PageEntry& entry) {
  return Json{{"s", entry.s}, {"t", entry.t}, {"u", entry.u}};
}

// Only "u" is required. "s" and "t" are copied when they are texts, and other members are dropped.
std::optional<Json> bounded_page_entry(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  const std::string* u = short_text_member(entry, "u", kMaxAddressBytes);
  if (!u) return std::nullopt;
  Json out = {{"u", *u}};
  for (const char* key : {"s", "t"}) {
    if (const std::string* text = text_member(entry, key)) out[key] = bounded_text(*text);
  }
  return out;
}

std::optional<Json> bounded_nav_link(const Json& link) {
  if (!link.is_object()) return std::nullopt;
  const std::string* t = text_member(link, "t");
  const std::string* u = short_text_member(link, "u", kMaxAddressBytes);
  if (!t || !u) return std::nullopt;
  return Json{{"t", bounded_text(*t)}, {"u", *u}};
}

std::string url_without_fragment(const Url& url) { return url.without_fragment(); }

// A missing "u" is compared as if it were null.
bool recent_url_differs(const Json& a, const Json& b) {
  static const Json null_value = nullptr;
  const Json* ua = find_key(a, "u");
  const Json* ub = find_key(b, "u");
  return !strict_equal(ua ? ua : &null_value, ub ? ub : &null_value);
}

void toggle_favourite(App& app, const std::optional<ContextLink>& link) {
  std::optional<Json> favs = app.state.shared_state.with([&](Json& map) -> std::optional<Json> {
    std::string address, title;
    if (link) {
      address = link->url;
      title = link->text;
    } else {
      if (const std::string* href = text_member(map, "href")) address = *href;
      // The first non-empty text wins. A link with empty text does not come here; it gets the
      // space's title below.
      for (const char* key : {"title", "page"}) {
        const std::string* text = text_member(map, key);
        if (text && !text->empty()) {
          title = *text;
          break;
        }
      }
    }
    auto url = parse_page_address(address);
    if (!url || !is_storable_portal_url(*url)) return std::nullopt;

    const std::string u = url_without_fragment(*url);
    Json list = state_array(map, "favs");
    Json kept = Json::array();
    for (Json& entry : list) {
      const std::string* eu = entry.is_object() ? text_member(entry, "u") : nullptr;
      if (!eu || *eu != u) kept.push_back(std::move(entry));
    }
    // Equal sizes mean no entry had this address, so it is added at the front; otherwise the loop
    // above has already removed it. With three entries, one matching, kept holds two and nothing
    // is added. The cap then drops entries from the end.
    if (kept.size() == list.size()) {
      const std::string_view space = space_of_url(*url);
      PageEntry added{u, title.empty() ? std::string(space_title(space)) : bounded_text(title),
                      std::string(space)};
      kept.insert(kept.begin(), to_json(added));
      if (kept.size() > kMaxFavourites) kept.erase(kept.begin() + kMaxFavourites, kept.end());
    }
    map["favs"] = kept;
    return kept;
  });
  if (!favs) return;
  set_state_key(app, "favs", std::move(*favs));
  save_navigation_file(app);
}

Json same_space_nav_links(const Json& reported, std::string_view space) {
  Json kept = Json::array();
  if (!reported.is_array()) return kept;
  for (const Json& link : reported) {
    // The cap counts links kept, not links reported, so refused ones use up no room.
    if (kept.size() >= kMaxNavLinks) break;
    std::optional<Json> bounded = bounded_nav_link(link);
    if (!bounded) continue;
    auto url = parse_text_url(text_member(*bounded, "u"));
    if (url && is_storable_portal_url(*url) && space_of_url(*url) == space) {
      kept.push_back(std::move(*bounded));
    }
  }
  return kept;
}

// "/a//" becomes "/a", and "/" becomes the empty string.
std::string trim_trailing_slashes(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

// The stored address is used when the report's own is missing or does not parse.
std::optional<Url> report_page_url(const Json& locked_map, const Json& report) {
  if (auto url = parse_text_url(text_member(report, "href"))) return url;
  return parse_text_url(text_member(locked_map, "href"));
}

bool apply_nav_links_rule(Json& locked_map, const Json& report, const std::optional<Url>& page,
                          Json& patch) {
  const Json* reported = find_key(report, "nav");
  if (!reported || !reported->is_array() || !page) return false;
  const std::string_view space = space_of_url(*page);
  if (space.empty()) return false;
  Json links = same_space_nav_links(*reported, space);
  // A report without a usable link leaves the stored links of the space as they were.
  if (links.empty()) return false;

  const Json* stored = find_key(locked_map, "navs");
  Json navs = stored && stored->is_object() ? *stored : Json::object();
  if (strict_equal(find_key(navs, space), &links)) return false;
  navs[std::string(space)] = std::move(links);
  // The patch carries the links of all spaces, not just this one. It must be copied before navs is
  // moved into the map.
  patch["navs"] = navs;
  locked_map["navs"] = std::move(navs);
  return true;
}

bool apply_recents_rule(Json& locked_map, const Json& report, const std::optional<Url>& page,
                        Json& patch) {
  if (!page || !(report.contains("href") || report.contains("title"))) return false;
  // A reported title wins even when it is not a text; it then counts as empty and nothing is
  // recorded.
  const Json& title_source = report.contains("title") ? report : locked_map;
  const std::string* title_text = text_member(title_source, "title");
  const std::string title = title_text ? bounded_text(*title_text) : std::string();

  const std::string_view space = space_of_url(*page);
  if (space == "home" || !is_space_page_url(*page) || !is_storable_portal_url(*page) ||
      title.empty()) {
    return false;
  }

  // A section page of the space's own menu is reached through that menu, not the recents.
  const std::string path = trim_trailing_slashes(page->path());
  // These are the links already in the map, so a report's own links count only if
  // apply_nav_links_rule ran first.
  const Json* navs = find_key(locked_map, "navs");
  const Json* links = navs ? find_key(*navs, space) : nullptr;
  if (links && links->is_array()) {
    for (const Json& link : *links) {
      if (!link.is_object()) continue;
      auto url = parse_text_url(text_member(link, "u"));
      // Only paths are compared, so a menu page with another query is still left out.
      if (url && trim_trailing_slashes(url->path()) == path) return false;
    }
  }

  const Json entry = to_json({url_without_fragment(*page), title, std::string(space)});
  Json list = state_array(locked_map, "recents");
  if (!list.empty() && list.front().is_object() && list.front() == entry) return false;
  Json updated = Json::array({entry});
  // Older entries for the same address are dropped, so a revisited page moves to the front and
  // takes its new title.
  for (Json& old : list) {
    if (recent_url_differs(old, entry)) updated.push_back(std::move(old));
  }
  if (updated.size() > kMaxRecents) updated.erase(updated.begin() + kMaxRecents, updated.end());
  patch["recents"] = updated;
  locked_map["recents"] = std::move(updated);
  return true;
}

}  // namespace orvane

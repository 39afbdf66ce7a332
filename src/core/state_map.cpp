#include "core/state_map.h"

#include <utility>

#include "base/text.h"
#include "core/labels.h"
#include "core/spaces.h"
#include "frame/menus.h"
#include "frame/views.h"

namespace orvane {
namespace {

// Each value taken spends one of `budget`, which the caller has checked is not spent. The budget
// also bounds the depth of the recursion.
Json bound_within(const Json& value, std::size_t& budget) {
  --budget;
  if (value.is_string()) return cut_chars(value.get_ref<const std::string&>(), kMaxStoredTextChars);
  if (value.is_array()) {
    Json out = Json::array();
    for (auto it = value.begin(); it != value.end() && budget > 0; ++it) {
      out.push_back(bound_within(*it, budget));
    }
    return out;
  }
  if (value.is_object()) {
    Json out = Json::object();
    for (auto it = value.begin(); it != value.end() && budget > 0; ++it) {
      if (it.key().size() <= kMaxStoredTextChars) out[it.key()] = bound_within(it.value(), budget);
    }
    return out;
  }
  return value;
}

}  // namespace

void apply_state_patch(App& app, Json patch) {
  if (!patch.is_object()) return;
  // The patch is written before the merge moves its values into the map.
  const std::string script = "window.ov&&ov(" + script_json(patch) + ")";
  const bool lists = patch.contains("favs") || patch.contains("recents");

  struct Merged {
    std::string title;
    bool look_changed = false;
  };
  Merged merged = app.state.shared_state.with([&](Json& map) {
    Merged m;
    m.look_changed = changes_look_keys(map, patch);
    for (auto it = patch.begin(); it != patch.end(); ++it) map[it.key()] = std::move(it.value());
    m.title = window_title(map);
    return m;
  });

  for (std::string_view frame : kFrameLabels) {
    const std::string label(frame);
    if (app.platform.view_exists(label)) app.platform.eval(label, script);
  }
  if (app.platform.window_exists(kMainLabel)) app.platform.set_title(kMainLabel, merged.title);
  if (merged.look_changed) refresh_menu_bar(app);
  if (lists) push_sidebar_lists(app);
}

Json bounded_value(const Json& value) {
  std::size_t budget = kMaxStoredValues;
  return bound_within(value, budget);
}

bool changes_look_keys(const Json& map, const Json& patch) {
  // Only keys of the patch can change, so comparing those is the same as comparing all look
  // keys before and after the merge.
  for (std::string_view key : kLookKeys) {
    const Json* next = find_key(patch, key);
    if (next && !strict_equal(find_key(map, key), next)) return true;
  }
  return false;
}

void set_state_key(App& app, std::string_view key, Json value) {
  Json patch = Json::object();
  patch[std::string(key)] = std::move(value);
  apply_state_patch(app, std::move(patch));
}

Json state_array(const Json& map, std::string_view key) {
  const Json* value = find_key(map, key);
  return value && value->is_array() ? *value : Json::array();
}

std::string window_title(const Json& map) {
  const Json* space = find_key(map, "space");
  std::string_view title =
      space_title(space && space->is_string() ? space->get_ref<const std::string&>() : "");
  const Json* page = find_key(map, "page");
  if (page && page->is_string() && !page->get_ref<const std::string&>().empty()) {
    return native_text(page->get_ref<const std::string&>()) + " — " + std::string(title);
  }
  return std::string(title);
}

std::uint64_t now_ms(App& app) { return app.platform.now_ms(); }

void push_sidebar_lists(App& app) {
  // The lists are the user's own: only a portal page over https may read them, never an outside
  // site or a plain-http page that defines the hook.
  const std::optional<std::string> view = active_content_view(app);
  if (!view) return;
  const std::optional<std::string> address = app.platform.view_url(*view);
  const std::optional<Url> page = address ? parse_url(*address) : std::nullopt;
  if (!page || !is_storable_portal_url(*page)) return;

  // Written straight from the map: the same text as the object {"favs":...,"recents":...}
  // without copying either list.
  const std::string script = app.state.shared_state.with([](Json& map) {
    static const Json empty = Json::array();
    const Json* favs = find_key(map, "favs");
    const Json* recents = find_key(map, "recents");
    return "window.__ovSide&&__ovSide({\"favs\":" +
           script_json(favs && favs->is_array() ? *favs : empty) +
           ",\"recents\":" + script_json(recents && recents->is_array() ? *recents : empty) + "})";
  });
  app.platform.eval(*view, script);
}

}  // namespace orvane

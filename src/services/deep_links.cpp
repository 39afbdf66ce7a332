#include "services/deep_links.h"

#include <vector>

#include "base/json.h"
#include "base/url.h"
#include "core/settings.h"
#include "core/spaces.h"
#include "frame/views.h"
#include "services/sign_in.h"

namespace orvane {
namespace {

// The addresses of the event, or nothing when any entry is not an address within the bound.
std::optional<std::vector<Url>> parse_links(const std::string& payload) {
  auto list = parse_json(payload);
  if (!list || !list->is_array()) return std::nullopt;
  std::vector<Url> links;
  for (const Json& entry : *list) {
    if (!entry.is_string()) return std::nullopt;
    auto url = parse_page_address(entry.get_ref<const std::string&>());
    if (!url) return std::nullopt;
    links.push_back(std::move(*url));
  }
  return links;
}

}  // namespace

void handle_deep_link(App& app, const std::string& payload) {
  auto links = parse_links(payload);
  if (!links) return;
  for (const Url& link : *links) {
    if (link.scheme != settings::kDeepLinkScheme || link.host != "idp") continue;
    // A return no hand-off of ours waits for may carry someone else's sign-in: nothing at all.
    auto target = take_sign_in_return(app, link);
    if (!target) continue;
    // The provider's answer exactly as it came back.
    target->query = link.query;
    if (auto view = active_content_view(app)) app.platform.navigate(*view, target->href());
    focus_main_window(app);
  }
}

}  // namespace orvane

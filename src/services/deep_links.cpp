#include "services/deep_links.h"

#include <vector>

#include "base/json.h"
#include "base/url.h"
#include "core/settings.h"
#include "frame/views.h"
#include "services/policies.h"

namespace orvane {
namespace {

// The addresses of the event, or nothing when any entry is not an address.
std::optional<std::vector<Url>> parse_links(const std::string& payload) {
  auto list = parse_json(payload);
  if (!list || !list->is_array()) return std::nullopt;
  std::vector<Url> links;
  for (const Json& entry : *list) {
    if (!entry.is_string()) return std::nullopt;
    auto url = parse_url(entry.get<std::string>());
    if (!url) return std::nullopt;
    links.push_back(std::move(*url));
  }
  return links;
}

// Where a sign-in returns when none was parked (the application restarted meanwhile).
Url default_return_address() {
  // Built from fixed settings: it always parses.
  return parse_url("https://" + std::string(settings::kIdentityHost) +
                   std::string(kSignInCallbackPath))
      .value();
}

}  // namespace

void handle_deep_link(App& app, const std::string& payload) {
  auto links = parse_links(payload);
  if (!links) return;
  for (const Url& link : *links) {
    if (link.scheme != settings::kDeepLinkScheme || link.host != "idp") continue;
    Url target = app.state.sign_in_return.take().value_or(default_return_address());
    // The provider's answer exactly as it came back.
    target.query = link.query;
    if (auto view = active_content_view(app)) app.platform.navigate(*view, target.href());
    focus_main_window(app);
  }
}

}  // namespace orvane

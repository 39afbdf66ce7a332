#include "core/spaces.h"

#include <cstdlib>
#include <string>

#include "base/text.h"
#include "core/config.h"
#include "core/settings.h"

namespace orvane {
namespace {

std::string_view first_label(std::string_view host) { return host.substr(0, host.find('.')); }

// The first label of the home host stands for the home space; every other space is named by its
// own first label.
std::string_view home_label() { return first_label(settings::kHomeHost); }

// The home host without its leading home labels: the domain the space hosts hang under.
std::string root_domain() {
  auto root = parse_url(portal_root_url());
  std::string host =
      root && root->host && !root->host->empty() ? *root->host : std::string(settings::kHomeHost);
  const std::string prefix = std::string(home_label()) + ".";
  while (starts_with(host, prefix)) host.erase(0, prefix.size());
  return host;
}

}  // namespace

bool is_portal_domain(const Url& url) {
  if (!url.host) return false;
  return *url.host == settings::kPortalDomain ||
         is_subdomain_of(*url.host, settings::kPortalDomain);
}

std::optional<Url> parse_page_address(std::string_view text) {
  // Checked before parsing too, so a huge text costs nothing.
  if (text.size() > kMaxAddressBytes) return std::nullopt;
  auto url = parse_url(text);
  if (!url || url->href().size() > kMaxAddressBytes) return std::nullopt;
  return url;
}

bool is_storable_portal_url(const Url& url) {
  return url.scheme == "https" && is_portal_domain(url);
}

std::string_view space_of_url(const Url& url) {
  if (!is_portal_domain(url)) return "";
  std::string_view label = first_label(*url.host);
  if (label == home_label()) return kSpaceKeys[0];
  for (std::string_view key : kSpaceKeys) {
    if (key != "home" && label == key) return key;
  }
  return "";
}

Url space_url(std::string_view space, std::string_view path) {
  std::string address = "https://";
  address.append(space == "home" ? home_label() : space);
  address.append(".").append(root_domain()).append(path);
  auto url = parse_url(address);
  // Only built-in keys and paths come here; an address that does not parse is a broken build.
  if (!url) std::abort();
  return *url;
}

Url space_entry_url(std::string_view space) {
  if (space == "vex" || space == "lun") return space_url(space, "/api/auth/zitadel/login");
  if (space == "tors") return space_url(space, "/?sso=1");
  auto root = parse_url(portal_root_url());
  if (!root) std::abort();
  return *root;
}

Url space_dashboard_url(std::string_view space) {
  if (space == "vex" || space == "lun") return space_url(space, "/dashboard");
  if (space == "tors") return space_url(space, "/");
  return space_entry_url("home");
}

std::string_view space_title(std::string_view space) {
  if (space == "vex") return "Orvane VEX";
  if (space == "lun") return "Orvane Lun";
  if (space == "tors") return "Orvane TORS";
  return kProductName;
}

bool is_space_page_url(const Url& url) {
  if (space_of_url(url).empty()) return false;
  if (starts_with(url.path(), "/api/")) return false;
  const std::string_view query = url.query ? std::string_view(*url.query) : std::string_view();
  return query.find("code=") == std::string_view::npos &&
         query.find("sso=") == std::string_view::npos;
}

void remember_space_page(App& app, const Url& url) {
  // The page becomes the start address of the space's next view: a page's report must not make
  // it open over plain http or on our own page scheme.
  if (!is_space_page_url(url) || !is_storable_portal_url(url)) return;
  std::string space(space_of_url(url));
  app.state.space_pages.with([&](auto& pages) { pages.insert_or_assign(space, url); });
}

}  // namespace orvane

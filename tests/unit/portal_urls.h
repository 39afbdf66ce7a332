// Portal addresses for tests, built from the built-in settings so that a test build pointed at
// another domain still finds its hosts.
#pragma once

#include <string>
#include <string_view>

#include "base/url.h"
#include "core/settings.h"

namespace orvane::test {

inline std::string portal_domain() { return std::string(settings::kPortalDomain); }

// "https://" + the home host + path.
inline std::string home_url(std::string_view path = "/") {
  return "https://" + std::string(settings::kHomeHost) + std::string(path);
}

// "https://" + label + "." + the portal domain + path, e.g. on_host("vex", "/projects").
inline std::string on_host(std::string_view label, std::string_view path = "/") {
  return "https://" + std::string(label) + "." + portal_domain() + std::string(path);
}

inline Url url(const std::string& text) {
  auto parsed = parse_url(text);
  if (!parsed) throw std::invalid_argument("test address does not parse: " + text);
  return *parsed;
}

}  // namespace orvane::test

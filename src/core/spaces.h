// The spaces of the portal and their addresses: which host belongs to which space, the address
// of a space for a path, the space titles, and the last plain page seen per space.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "base/url.h"
#include "core/app.h"

namespace orvane {

// The space keys, in the fixed order the preloading walks them.
inline constexpr std::array<std::string_view, 4> kSpaceKeys = {"home", "vex", "lun", "tors"};

// Longest address taken from a page, in bytes of its text. A longer one is refused, never cut:
// a cut address names another page.
inline constexpr std::size_t kMaxAddressBytes = 4096;
// An address a page gave us: nothing when it does not parse or when its text, as given or
// serialised, is longer than kMaxAddressBytes.
std::optional<Url> parse_page_address(std::string_view text);

// The host is the portal domain itself or one of its subdomains.
bool is_portal_domain(const Url& url);
// An address a page may have us store or reopen later: https on the portal domain.
bool is_storable_portal_url(const Url& url);
// "home", "vex", "lun", "tors", or "" for an address on no space. Static texts, no allocation.
std::string_view space_of_url(const Url& url);
// The address of `path` (beginning with "/") on the space's host.
Url space_url(std::string_view space, std::string_view path);
// Where a new view of the space starts: the sign-in entry point of a product space.
Url space_entry_url(std::string_view space);
Url space_dashboard_url(std::string_view space);
// "Orvane VEX" and so on; "Orvane" for home, "" and any unknown key.
std::string_view space_title(std::string_view space);
// An ordinary page of a space: no interface address under "/api/", no sign-in step.
bool is_space_page_url(const Url& url);
// Keeps the address as the last page of its space when it is an ordinary space page that may
// be stored.
void remember_space_page(App& app, const Url& url);

}  // namespace orvane

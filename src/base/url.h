// URL parsing and serialisation following the WHATWG URL Standard's basic URL parser, so that
// every address the shell handles (portal pages, our own ovapp: pages, deep links, mailto:,
// data:, blob:, file: ...) is read the same way the web engine reads it.
//
// Failure is a value: parse_url returns std::nullopt and never throws.
//
// Hosts of special schemes (http, https, ws, wss, ftp, file) are ASCII only: we do not carry
// an IDNA mapping table, so a host that is non-ASCII after percent-decoding, or that has a
// label beginning with "xn--" (whose Punycode we cannot validate), makes the parse fail.
// Everywhere else, bytes that are not valid UTF-8 are read as U+FFFD.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane {

struct Url {
  std::string scheme;  // lower case, no ':'
  std::string username, password;
  // Serialised host: domain, dotted IPv4, "[v6]", or an opaque host. "" is a real, empty host
  // (file:///, sc://), distinct from no host at all (mailto:, sc:/path).
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;       // absent when none or the scheme's default
  std::vector<std::string> path_segments;  // when !has_opaque_path
  std::string opaque_path;                 // when has_opaque_path (mailto:, javascript:, data:)
  bool has_opaque_path = false;
  std::optional<std::string> query;     // without '?'
  std::optional<std::string> fragment;  // without '#'

  std::string href() const;              // full serialisation
  std::string without_fragment() const;  // serialisation excluding the fragment
  std::string path() const;              // "/a/b", "" for an empty path, or the opaque path
  std::string host_text() const;         // host, or "" when there is none
  std::string search() const;            // "" when the query is absent or empty, else "?"+query
  std::string hash() const;              // "" when the fragment is absent or empty, else "#"+..
  std::optional<std::uint16_t> port_or_default() const;  // explicit port or the scheme's default
  bool is_special() const;
  std::string origin() const;  // "scheme://host[:port]", or "null" for an opaque origin

  // Same effect as assigning URL.pathname / URL.search / URL.hash in a browser: the input is
  // percent-encoded as needed, and inputs the setter would reject are ignored.
  void set_path(std::string_view);
  void set_query(std::string_view);     // one leading '?' is dropped; "" removes the query
  void set_fragment(std::string_view);  // one leading '#' is dropped; "" removes the fragment

  bool operator==(const Url&) const = default;
};

// Parses `input` (UTF-8), resolving it against `base` when it is relative. Returns std::nullopt
// when the input is not a valid URL (or needs a base and none/an unusable one was given).
std::optional<Url> parse_url(std::string_view input, const Url* base = nullptr);

// application/x-www-form-urlencoded parsing, as URLSearchParams does for a query: pairs split
// on '&' (empty pieces dropped), name/value split at the first '=', '+' read as a space, then
// percent-decoded; invalid UTF-8 becomes U+FFFD. Pass the query without its leading '?'.
std::vector<std::pair<std::string, std::string>> form_decode(std::string_view query);
// The value of the first pair of the URL's query (none counts as empty) whose decoded name is
// `name`, decoded as form_decode does; nothing when no pair has that name.
std::optional<std::string> first_form_value(const Url& url, std::string_view name);

// Decodes every "%XX" with two hex digits; anything else, including a stray '%', is kept. The
// result is raw bytes and is not checked for UTF-8 validity.
std::string percent_decode(std::string_view);

// The scheme's default port (http 80, https 443, ws 80, wss 443, ftp 21), if it has one.
std::optional<std::uint16_t> default_port(std::string_view scheme);

bool is_special_scheme(std::string_view scheme);

// `host` lies strictly under `domain`: one or more labels, none of them empty, a dot, then the
// domain. ".example.com" and "a..example.com" are not under "example.com".
bool is_subdomain_of(std::string_view host, std::string_view domain);

}  // namespace orvane

// JSON values for the state map, commands and stored files.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvane {

// Objects keep their keys in sorted order (std::map underneath).
using Json = nlohmann::json;

// Deepest nesting of arrays and objects accepted from outside text. Every message of ours nests a
// few levels; values copied and written out recursively must never run deep enough to exhaust
// the stack.
inline constexpr std::size_t kMaxJsonDepth = 32;

// Parses outside text. Invalid UTF-8 is replaced with U+FFFD first; a syntax error, anything but
// white space after the value (a NUL byte included), or arrays and objects nested deeper than
// kMaxJsonDepth, give nothing.
std::optional<Json> parse_json(std::string_view text);

// JSON text with every `\u` escape of half a surrogate pair replaced by `\ufffd`. A page's
// JSON.stringify writes such escapes for a string holding half a pair, and the JSON library
// refuses the whole text for one of them.
std::string replace_lone_surrogates(std::string_view text);

// Compact text with sorted keys. Invalid UTF-8 inside strings is replaced, never fatal.
std::string to_compact(const Json& value);

// Compact text safe to paste into a script that is evaluated: U+2028 and U+2029 are escaped,
// since older engines end a string literal at them.
std::string script_json(const Json& value);

// Equality of state values: an integer never equals a float, and a missing key (nullptr)
// differs from null.
bool strict_equal(const Json* a, const Json* b);

// The value under `key` of an object, or nullptr when absent (or when `object` is no object).
const Json* find_key(const Json& object, std::string_view key);

}  // namespace orvane

#include "base/json.h"

#include <cstdint>

#include "base/text.h"

namespace orvane {
namespace {

// Counts brackets outside strings, without recursion, before the parser builds anything. For
// text the parser accepts, this is exactly the nesting of the value it would build.
bool nesting_within(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

// The value of four hex digits at `at`, or nothing.
std::optional<unsigned> hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  return value;
}

bool high_surrogate(std::optional<unsigned> unit) {
  return unit && *unit >= 0xD800 && *unit <= 0xDBFF;
}
bool low_surrogate(std::optional<unsigned> unit) {
  return unit && *unit >= 0xDC00 && *unit <= 0xDFFF;
}

}  // namespace

std::string replace_lone_surrogates(std::string_view text) {
  if (text.find("\\u") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string || c != '\\' || i + 1 >= text.size()) {
      if (c == '"') in_string = !in_string;
      out += c;
      continue;
    }
    // An escape inside a string: copied whole, so an escaped quote or backslash is no end.
    if (text[i + 1] != 'u') {
      out.append(text.substr(i, 2));
      ++i;
      continue;
    }
    const std::optional<unsigned> unit = hex4(text, i + 2);
    const bool pair = high_surrogate(unit) && i + 12 <= text.size() &&
                      text.compare(i + 6, 2, "\\u") == 0 && low_surrogate(hex4(text, i + 8));
    if (pair) {
      out.append(text.substr(i, 12));
      i += 11;
    } else if (high_surrogate(unit) || low_surrogate(unit)) {
      out += "\\ufffd";
      i += 5;
    } else {
      out.append(text.substr(i, 2));
      ++i;
    }
  }
  return out;
}

std::optional<Json> parse_json(std::string_view text) {
  // The parser takes a NUL byte for the end of the text, and the rest would go unread. JSON
  // text never holds a raw NUL (inside strings it must be escaped), so any NUL refuses it.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  std::string clean = valid_utf8(text) ? std::string(text) : sanitize_utf8(text);
  if (!nesting_within(clean, kMaxJsonDepth)) return std::nullopt;
  Json value = Json::parse(clean, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::string to_compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string script_json(const Json& value) {
  std::string text = to_compact(value);
  if (text.find('\xE2') == std::string::npos) return text;  // neither U+2028 nor U+2029
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // U+2028 is E2 80 A8 and U+2029 is E2 80 A9 in UTF-8.
    if (static_cast<unsigned char>(text[i]) == 0xE2 && i + 2 < text.size() &&
        static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
         static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool strict_equal(const Json* a, const Json* b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (a->type() != b->type()) {
    // nlohmann tells signed and unsigned integers apart, and its own comparison of the two casts
    // one to the other, so -1 would meet the largest unsigned number. Compare by value.
    if (!a->is_number_integer() || !b->is_number_integer()) return false;
    const Json& signed_one = a->is_number_unsigned() ? *b : *a;
    const Json& unsigned_one = a->is_number_unsigned() ? *a : *b;
    const auto value = signed_one.get<std::int64_t>();
    return value >= 0 && static_cast<std::uint64_t>(value) == unsigned_one.get<std::uint64_t>();
  }
  switch (a->type()) {
    case Json::value_t::array: {
      if (a->size() != b->size()) return false;
      for (std::size_t i = 0; i < a->size(); ++i) {
        if (!strict_equal(&(*a)[i], &(*b)[i])) return false;
      }
      return true;
    }
    case Json::value_t::object: {
      if (a->size() != b->size()) return false;
      for (auto it = a->begin(); it != a->end(); ++it) {
        if (!strict_equal(&it.value(), find_key(*b, it.key()))) return false;
      }
      return true;
    }
    default:
      return *a == *b;
  }
}

const Json* find_key(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace orvane

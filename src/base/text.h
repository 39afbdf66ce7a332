// Small text helpers on UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

bool valid_utf8(std::string_view text);

// Every ill-formed sequence becomes U+FFFD (one per maximal invalid subpart).
std::string sanitize_utf8(std::string_view text);

// The first `count` Unicode scalar values of `text` (invalid bytes count as one each).
std::string cut_chars(std::string_view text, std::size_t count);

// The longest start of `text` of at most `max_bytes` bytes that ends between two characters.
std::string cut_bytes(std::string_view text, std::size_t max_bytes);

// Longest text from a page that a native surface (window title, menu item, notification) shows,
// in characters: any real name fits, and the window system never gets more than it accepts.
inline constexpr std::size_t kMaxNativeTextChars = 200;
// Page text for a native surface: its first kMaxNativeTextChars characters.
std::string native_text(std::string_view text);

// Removes Unicode white space at both ends.
std::string trim(std::string_view text);

bool starts_with(std::string_view text, std::string_view prefix);
bool ends_with(std::string_view text, std::string_view suffix);
std::string ascii_lower(std::string_view text);

}  // namespace orvane

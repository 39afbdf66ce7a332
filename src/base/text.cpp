/*
 * Checks, repairs, cuts and trims UTF-8 held as raw bytes. The walks go forward and ask
 * sequence_length for the size of the next character. Where it answers 0, the walks that go on
 * take the size from invalid_length, which is at least 1, so they keep advancing. Cutting and
 * trimming leave ill-formed bytes as they are; sanitize_utf8 is the one that replaces them.
 */
#include "base/text.h"

#include <cstdint>

namespace orvane {
namespace {

// Length of the well-formed UTF-8 sequence at text[i], or 0 when it is ill-formed.
std::size_t sequence_length(std::string_view text, std::size_t i) {
  auto byte = [&](std::size_t k) -> unsigned { return static_cast<unsigned char>(text[k]); };
  unsigned b0 = byte(i);
  if (b0 < 0x80) return 1;
  std::size_t len = 0;
  // The range of the second byte depends on the lead byte. E0 needs A0 or more and F0 needs 90 or
  // more, since lower values would spell a character in more bytes than it needs; F4 stops at 8F,
  // where U+10FFFF ends.
  unsigned lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // Must come before the reads below, which go up to text[i + len - 1]. A character cut off by the
  // end of the text is ill-formed.
  if (i + len > text.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < len; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return len;
}

// Length of the maximal invalid subpart starting at text[i] (at least 1).
std::size_t invalid_length(std::string_view text, std::size_t i) {
  auto byte = [&](std::size_t k) -> unsigned { return static_cast<unsigned char>(text[k]); };
  unsigned b0 = byte(i);
  std::size_t want = b0 >= 0xF0 && b0 <= 0xF4   ? 4
                     : b0 >= 0xE0 && b0 <= 0xEF ? 3
                     : b0 >= 0xC2 && b0 <= 0xDF ? 2
                                                : 1;
  std::size_t n = 1;
  unsigned lo = b0 == 0xE0 ? 0xA0 : b0 == 0xF0 ? 0x90 : 0x80;
  unsigned hi = b0 == 0xED ? 0x9F : b0 == 0xF4 ? 0x8F : 0xBF;
  // Only the first continuation byte has the narrowed range. E2 82 41 gives 2, so 41 is read
  // afresh as a letter; ED A0 gives 1, as A0 is above 9F.
  while (n < want && i + n < text.size()) {
    unsigned b = byte(i + n);
    if (b < lo || b > hi) break;
    lo = 0x80;
    hi = 0xBF;
    ++n;
  }
  return n;
}

// Needs the non-zero len that sequence_length gave for the same i; nothing is checked here. E2 82
// AC gives 0x2000 | 0x80 | 0x2C, which is U+20AC.
std::uint32_t decode_at(std::string_view text, std::size_t i, std::size_t len) {
  auto byte = [&](std::size_t k) -> std::uint32_t { return static_cast<unsigned char>(text[k]); };
  switch (len) {
    case 1:
      return byte(i);
    case 2:
      return ((byte(i) & 0x1F) << 6) | (byte(i + 1) & 0x3F);
    case 3:
      return ((byte(i) & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
    default:
      return ((byte(i) & 0x07) << 18) | ((byte(i + 1) & 0x3F) << 12) | ((byte(i + 2) & 0x3F) << 6) |
             (byte(i + 3) & 0x3F);
  }
}

// Where the character at text[i] ends; an invalid subpart counts as one character.
std::size_t character_end(std::string_view text, std::size_t i) {
  std::size_t len = sequence_length(text, i);
  return i + (len == 0 ? invalid_length(text, i) : len);
}

bool is_unicode_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

}  // namespace

bool valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = sequence_length(text, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string sanitize_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = sequence_length(text, i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      i += invalid_length(text, i);
    } else {
      out.append(text.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::string cut_chars(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < count && i < text.size(); ++n) i = character_end(text, i);
  return std::string(text.substr(0, i));
}

std::string cut_bytes(std::string_view text, std::size_t max_bytes) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t next = character_end(text, i);
    // Tested before the character is taken: "a" and a three-byte character fit in 4 bytes, but a
    // limit of 3 leaves just "a".
    if (next > max_bytes) break;
    i = next;
  }
  return std::string(text.substr(0, i));
}

std::string native_text(std::string_view text) { return cut_chars(text, kMaxNativeTextChars); }

std::string trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t len = sequence_length(text, begin);
    if (len == 0 || !is_unicode_space(decode_at(text, begin, len))) break;
    begin += len;
  }
  // Scan forward, remembering where the last non-space character ended.
  std::size_t end = begin;
  // Going forward avoids searching for character starts from the end. Ill-formed bytes count as
  // non-space and stay in the result.
  for (std::size_t i = begin; i < text.size();) {
    std::size_t len = sequence_length(text, i);
    bool space = len != 0 && is_unicode_space(decode_at(text, i, len));
    i += len == 0 ? invalid_length(text, i) : len;
    if (!space) end = i;
  }
  return std::string(text.substr(begin, end - begin));
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The size test comes first because the subtraction would wrap for a text shorter than the suffix.
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace orvane

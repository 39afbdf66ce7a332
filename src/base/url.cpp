/*
 * Parses, edits and writes URLs with the state machine of the WHATWG URL Standard. parse_url
 * cleans its input with PrepareInput, then RunParser walks the bytes and fills a Url whose parts
 * are already in final form: scheme in lower case, escapes applied, dot segments resolved against
 * the base. href and the other writers join those parts without encoding them again, so code that
 * sets the fields directly must keep that form. The setters clean their value the same way,
 * without trimming it, and enter the same machine at a later state.
 */
#include "base/url.h"

#include <array>
#include <cstddef>
#include <string>

namespace orvane {
namespace {

// Lies outside the byte range 0 to 255, so the character tests below answer false for it and no
// input byte can be mistaken for the end.
constexpr int kEof = -1;

// ---- Character classes -------------------------------------------------------------------

bool IsAlpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsHex(int c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsAlnum(int c) { return IsAlpha(c) || IsDigit(c); }
// Changes A to Z only and does not depend on the locale, unlike std::tolower, so a scheme or host
// comes out the same on each system.
char ToLower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); }

int HexValue(int c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The length 17 is written out because the list starts with a NUL byte, where a plain C string
// would end. Adding a character means raising the count as well.
bool IsForbiddenHost(unsigned char c) {
  static constexpr std::string_view kForbidden("\0\t\n\r #/:<>?@[\\]^|", 17);
  return kForbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

// Applied after percent-decoding, so a '%' found here was itself escaped or began no valid escape.
// Refusing it leaves no host that could be decoded a second time: "%2541" becomes "%41" and fails.
bool IsForbiddenDomain(unsigned char c) {
  return IsForbiddenHost(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// ---- Percent-encoding ----------------------------------------------------------------------

// One bit per encode set, so a single table lookup answers "does this byte need escaping".
enum : std::uint8_t {
  kC0ControlSet = 1,
  kFragmentSet = 2,
  kQuerySet = 4,
  kSpecialQuerySet = 8,
  kPathSet = 16,
  kUserinfoSet = 32,
};

// Each of the query, special query, path and userinfo sets contains the C0 set, and userinfo
// contains path, which contains query. The fragment set stands apart: it escapes '`' but not '#'.
// No set holds '%', so escapes already in the input are kept and reading back a written URL does
// not escape them twice.
constexpr std::array<std::uint8_t, 256> MakeEncodeTable() {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    // Every byte >= 0x80 is part of a non-ASCII code point, which all sets encode; so encoding
    // UTF-8 byte by byte gives the same result as encoding code point by code point.
    const bool c0 = c < 0x20 || c > 0x7E;
    const bool fragment = c0 || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    const bool query = c0 || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    const bool special_query = query || c == '\'';
    const bool path = query || c == '?' || c == '`' || c == '{' || c == '}';
    const bool userinfo = path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
                          (c >= '[' && c <= '^') || c == '|';
    table[static_cast<std::size_t>(c)] =
        static_cast<std::uint8_t>((c0 ? kC0ControlSet : 0) | (fragment ? kFragmentSet : 0) |
                                  (query ? kQuerySet : 0) | (special_query ? kSpecialQuerySet : 0) |
                                  (path ? kPathSet : 0) | (userinfo ? kUserinfoSet : 0));
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kEncodeTable = MakeEncodeTable();

// c must be a byte value; kEof would be cut to FF and written as "%FF", so callers test for the
// end first. The two halves of the byte give the digits: E9 becomes "%E9".
void AppendEncoded(std::string& out, int c, std::uint8_t set) {
  static constexpr char kHexUpper[] = "0123456789ABCDEF";
  const auto byte = static_cast<unsigned char>(c);
  if (kEncodeTable[byte] & set) {
    out += '%';
    out += kHexUpper[byte >> 4];
    out += kHexUpper[byte & 0xF];
  } else {
    out += static_cast<char>(byte);
  }
}

// ---- UTF-8 -------------------------------------------------------------------------------

// Length of the well-formed UTF-8 sequence starting at s[i], or 0 if there is none; then
// `*bad` is how many bytes one U+FFFD replaces (the lead byte plus any continuation bytes that
// were still acceptable), which matches the replacement behaviour of browsers' UTF-8 decoder.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i, std::size_t* bad) {
  const auto lead = static_cast<unsigned char>(s[i]);
  if (lead < 0x80) return 1;
  std::size_t needed = 0;
  unsigned char lower = 0x80, upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
  } else {
    *bad = 1;
    return 0;
  }
  // k is also the count of bytes accepted so far, the lead included, so it can be handed out as
  // the bad length. E2 82 followed by 'A' stops at k = 2, and 'A' is then read on its own. The
  // narrowed bounds hold for k = 1 and are widened after it.
  for (std::size_t k = 1; k <= needed; ++k) {
    if (i + k >= s.size()) {
      *bad = k;
      return 0;
    }
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (b < lower || b > upper) {
      *bad = k;
      return 0;
    }
    lower = 0x80;
    upper = 0xBF;
  }
  return needed + 1;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Appends `s` to `out` with ill-formed sequences replaced by U+FFFD, skipping ASCII tab and
// newline when `drop_tab_newline` is set.
void AppendWellFormed(std::string& out, std::string_view s, bool drop_tab_newline) {
  // Sequences are judged on the input as it stands, before tabs are dropped. A tab between the
  // bytes of a character therefore breaks it into replacements; removing the tab does not join the
  // bytes again.
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (drop_tab_newline && (c == '\t' || c == '\n' || c == '\r')) {
      ++i;
      continue;
    }
    std::size_t bad = 0;
    const std::size_t len = Utf8SequenceLength(s, i, &bad);
    if (len == 0) {
      out += kReplacement;
      i += bad;
    } else {
      out.append(s, i, len);
      i += len;
    }
  }
}

// Has to answer true for exactly the inputs that AppendWellFormed would change, as callers skip
// the rewrite when this says false. A new kind of clean-up belongs in both.
bool NeedsCleanup(std::string_view s, bool drop_tab_newline) {
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (drop_tab_newline && (c == '\t' || c == '\n' || c == '\r')) return true;
    std::size_t bad = 0;
    const std::size_t len = Utf8SequenceLength(s, i, &bad);
    if (len == 0) return true;
    i += len;
  }
  return false;
}

// The parser's view of its input: well-formed UTF-8 with tabs and newlines removed and, for a
// fresh parse, leading and trailing C0 controls and spaces trimmed. Clean input (the common
// case) is returned as a view without copying.
std::string_view PrepareInput(std::string_view input, bool trim, std::string& storage) {
  if (trim) {
    // Safe on raw bytes: trimmed bytes are all ASCII, and a U+FFFD replacement never spans one.
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) {
      input.remove_prefix(1);
    }
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) {
      input.remove_suffix(1);
    }
  }
  // The result points into either the input or storage, so the caller must keep both alive and
  // unchanged while it reads the result.
  if (!NeedsCleanup(input, true)) return input;
  storage.reserve(input.size() + 8);
  AppendWellFormed(storage, input, true);
  return storage;
}

// ---- Hosts -------------------------------------------------------------------------------

// Parses one IPv4 part: decimal, "0x" hex or leading-zero octal. Values are clamped well above
// 2^32 so that huge parts still fail the range checks without overflowing.
bool ParseIpv4Number(std::string_view s, std::uint64_t& out) {
  if (s.empty()) return false;
  std::uint64_t radix = 10;
  // "0x10" is 16 and "010" is 8. A lone "0" is too short for either prefix and stays decimal, and
  // "0x" with nothing after it skips the loop and gives 0.
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (const char ch : s) {
    const int d = HexValue(static_cast<unsigned char>(ch));
    // The digit is read as hex whatever the radix and then held to it, so "09" fails as octal and
    // "1a" fails as decimal.
    if (d < 0 || static_cast<std::uint64_t>(d) >= radix) return false;
    value = value * radix + static_cast<std::uint64_t>(d);
    // From a value of 2^40 the next step reaches at most 2^44 + 15, far from overflowing 64 bits.
    // A clamped value is still above 2^32, the largest limit ParseIpv4 tests against.
    if (value > (std::uint64_t{1} << 40)) value = std::uint64_t{1} << 40;
  }
  out = value;
  return true;
}

// Whether the last label (ignoring one trailing dot) looks numeric; such hosts must then be
// valid IPv4 addresses, so "a.0x" or "1.2.3.09" fail instead of becoming domains.
bool EndsInNumber(std::string_view s) {
  if (s.empty()) return false;
  if (s.back() == '.') s.remove_suffix(1);
  const std::size_t dot = s.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? s : s.substr(dot + 1);
  if (last.empty()) return false;
  // Tested apart from ParseIpv4Number, because "09" is no valid octal number yet still looks
  // numeric and has to send the host to ParseIpv4, which refuses it.
  bool all_digits = true;
  for (const char ch : last) all_digits = all_digits && IsDigit(ch);
  std::uint64_t ignored = 0;
  return all_digits || ParseIpv4Number(last, ignored);
}

bool ParseIpv4(std::string_view s, std::uint32_t& out) {
  if (!s.empty() && s.back() == '.' && s.size() > 1) s.remove_suffix(1);
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  while (true) {
    const std::size_t dot = s.find('.');
    const std::string_view part = s.substr(0, dot);
    // Comes before the next line writes to numbers[count], which would otherwise be out of bounds
    // for a fifth part.
    if (count == numbers.size()) return false;  // more than four parts
    if (!ParseIpv4Number(part, numbers[count])) return false;
    ++count;
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return false;
  }
  // The last part fills all the bytes the earlier parts did not.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
  // "1.2" has count 2, so the last part may go up to 2^24 - 1, and the result is (1 << 24) + 2,
  // written as 1.0.0.2. With a single part the limit is 2^32. Together with the 255 test above,
  // this keeps the sum within 32 bits.
  if (numbers[count - 1] >= limit) return false;
  std::uint64_t ipv4 = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  out = static_cast<std::uint32_t>(ipv4);
  return true;
}

// Short, hex and octal spellings come out in one dotted form, so equal addresses are equal as host
// text.
std::string SerializeIpv4(std::uint32_t v) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((v >> shift) & 0xFF);
    if (shift != 0) out += '.';
  }
  return out;
}

// Takes the text between the brackets. piece is the next slot to fill and compress remembers the
// slot after "::". Slots are filled from the left first, and the ones after "::" move to the end
// once their number is known. On failure the address may be partly filled.
bool ParseIpv6(std::string_view s, std::array<std::uint16_t, 8>& address) {
  address.fill(0);
  const std::size_t n = s.size();
  std::size_t p = 0;
  auto at = [&](std::size_t i) { return i < n ? static_cast<unsigned char>(s[i]) : kEof; };
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  if (at(p) == ':') {
    if (at(p + 1) != ':') return false;
    p += 2;
    ++piece;
    compress = piece;
  }
  while (at(p) != kEof) {
    if (piece == 8) return false;
    if (at(p) == ':') {
      // With two "::" it would be unclear how many zeros each one stands for.
      if (compress) return false;
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && IsHex(at(p))) {
      value = value * 0x10 + static_cast<unsigned>(HexValue(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      // Embedded IPv4 fills the last two pieces.
      if (length == 0) return false;
      // The digits were read as hex, but in an IPv4 tail they are decimal, so step back and read
      // them again.
      p -= length;
      // The tail needs two free slots, so it can start at slot 6 at the latest.
      if (piece > 6) return false;
      int numbers_seen = 0;
      while (at(p) != kEof) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return false;
          }
        }
        if (!IsDigit(at(p))) return false;
        while (IsDigit(at(p))) {
          const int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return false;  // no leading zeros
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return false;
          ++p;
        }
        // Two decimal numbers share one slot: 192 then 168 gives 192 * 256 + 168, which is C0A8.
        // The slot moves on after the second and fourth numbers.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return false;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single ':' may not end the address. "1::" passes, because one colon is taken here and
      // the other by the "::" branch at the top of the loop.
      if (at(p) == kEof) return false;
    } else if (at(p) != kEof) {
      return false;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  // "1::2" leaves 1 in slot 0 and 2 in slot 2, with compress 2 and piece 3. One swap moves the 2
  // to slot 7, and the zeros fill the gap. Without "::" exactly eight slots must have been filled.
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return false;
  }
  return true;
}

// Serialises as "[...]", ready to be a host.
std::string SerializeIpv6(const std::array<std::uint16_t, 8>& address) {
  // Compress the first longest run of two or more zero pieces.
  std::size_t best_start = 8, best_len = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    // Strictly longer, so the first of two equal runs wins. best_len starts at 1, so a single zero
    // piece is written as "0", and best_start stays 8 when there is no run to shorten.
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  static constexpr char kHexLower[] = "0123456789abcdef";
  std::string out(1, '[');
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best_start) {
      // After an earlier piece one colon is already written, so a second completes the "::"; at
      // the very start both are needed.
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int digit = (address[i] >> shift) & 0xF;
      // Drops leading zeros but keeps the last digit, so a zero piece still writes "0".
      if (digit != 0 || started || shift == 0) {
        out += kHexLower[digit];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// Host of a special scheme. Without IDNA tables we accept only hosts that are ASCII after
// percent-decoding, and refuse "xn--" labels outright rather than pass on unchecked Punycode.
bool ParseDomain(std::string_view input, std::string& out) {
  // Decoding comes before the checks so that an escaped character meets the same rules as a plain
  // one: "ex%41mple" becomes "example", while a host holding "%2F" is refused for its slash.
  std::string domain = percent_decode(input);
  for (char& ch : domain) {
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
    ch = ToLower(static_cast<unsigned char>(ch));
  }
  if (domain.empty()) return false;
  for (const char ch : domain) {
    if (IsForbiddenDomain(static_cast<unsigned char>(ch))) return false;
  }
  // Looks at the start of each label, so "a.xn--b" is refused as well, while "axn--b" is not. The
  // text is in lower case by now, which covers "XN--".
  for (std::size_t start = 0; start < domain.size();) {
    if (domain.compare(start, 4, "xn--") == 0) return false;
    const std::size_t dot = domain.find('.', start);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (EndsInNumber(domain)) {
    std::uint32_t v = 0;
    if (!ParseIpv4(domain, v)) return false;
    out = SerializeIpv4(v);
    return true;
  }
  out = std::move(domain);
  return true;
}

// The bracket is tested before the kind of scheme, so IPv6 addresses are read the same way for
// special and other schemes. An empty input fails for a special scheme and gives an empty host for
// the rest.
bool ParseHost(std::string_view input, bool special, std::string& out) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return false;
    std::array<std::uint16_t, 8> address{};
    if (!ParseIpv6(input.substr(1, input.size() - 2), address)) return false;
    out = SerializeIpv6(address);
    return true;
  }
  if (special) return ParseDomain(input, out);
  // Opaque host: kept as written, apart from escaping controls and non-ASCII.
  out.clear();
  for (const char ch : input) {
    if (IsForbiddenHost(static_cast<unsigned char>(ch))) return false;
    AppendEncoded(out, static_cast<unsigned char>(ch), kC0ControlSet);
  }
  return true;
}

// ---- Paths -------------------------------------------------------------------------------

bool IsWindowsDriveLetter(std::string_view s) {
  return s.size() == 2 && IsAlpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

// Stored segments are tested with this stricter form, because the path state has already turned
// the '|' of a leading "C|" into ':'.
bool IsNormalizedWindowsDriveLetter(std::string_view s) {
  return IsWindowsDriveLetter(s) && s[1] == ':';
}

// "C:/x" and "C:?q" qualify; "C:x" does not and is an ordinary segment name.
bool StartsWithWindowsDriveLetter(std::string_view s) {
  if (s.size() < 2 || !IsWindowsDriveLetter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// The second argument must already be in lower case, as only the first is folded.
bool EqualsIgnoreCase(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ToLower(static_cast<unsigned char>(a[i])) != lower[i]) return false;
  }
  return true;
}

bool IsSingleDot(std::string_view s) { return s == "." || EqualsIgnoreCase(s, "%2e"); }

// The path state does not decode escapes, so a dot written as "%2e" arrives here as it was typed.
// Matching it makes "/a/%2e%2e/b" resolve to "/b", just as "/a/../b" does.
bool IsDoubleDot(std::string_view s) {
  return s == ".." || EqualsIgnoreCase(s, ".%2e") || EqualsIgnoreCase(s, "%2e.") ||
         EqualsIgnoreCase(s, "%2e%2e");
}

void ShortenPath(Url& url) {
  auto& path = url.path_segments;
  // A file: drive letter is the root of its path and never popped.
  if (url.scheme == "file" && path.size() == 1 && IsNormalizedWindowsDriveLetter(path[0])) return;
  // At the root there is nothing to pop, so "/../x" is simply "/x".
  if (!path.empty()) path.pop_back();
}

void StripTrailingSpacesFromOpaquePath(Url& url) {
  // An opaque path keeps its spaces unescaped. Once neither query nor fragment follows, spaces at
  // its end would end the whole URL and be trimmed by the next parse, so the written text would
  // not read back as the same URL.
  if (!url.has_opaque_path || url.fragment || url.query) return;
  while (!url.opaque_path.empty() && url.opaque_path.back() == ' ') url.opaque_path.pop_back();
}

// ---- The state machine ---------------------------------------------------------------------

enum class State {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

// Runs the parser over prepared input, filling `url`. `setter` is set when a setter restarts
// the machine in the path start, query or fragment state: then '?' and '#' are data rather
// than delimiters. Returns false on failure (only reachable without `setter`).
bool RunParser(std::string_view in, const Url* base, Url& url, State state, bool setter) {
  // Signed, because p goes down to -1 when the parser starts over or steps back from the first
  // byte.
  const auto n = static_cast<std::ptrdiff_t>(in.size());
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  // A cached answer that must be renewed wherever url.scheme changes; it decides whether '\'
  // counts as a slash and which query set applies.
  bool special = url.is_special();

  auto set_scheme_from = [&](const std::string& scheme) {
    url.scheme = scheme;
    special = url.is_special();
  };
  // The input after the current position.
  auto remaining_starts_with = [&](std::ptrdiff_t p, char ch) {
    return p + 1 < n && in[static_cast<std::size_t>(p + 1)] == ch;
  };
  auto rest_from = [&](std::ptrdiff_t p) { return in.substr(static_cast<std::size_t>(p)); };

  // The loop runs once more at p == n with kEof, so that the state then active can finish its
  // part. "--p" in a case hands the same character, or the end, to the next state. The test at the
  // bottom therefore stops only when a case took the end without stepping back.
  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = p < n ? static_cast<unsigned char>(in[static_cast<std::size_t>(p)]) : kEof;
    switch (state) {
      case State::kSchemeStart:
        if (IsAlpha(c)) {
          buffer += ToLower(c);
          state = State::kScheme;
        } else {
          state = State::kNoScheme;
          --p;
        }
        break;

      case State::kScheme:
        if (IsAlnum(c) || c == '+' || c == '-' || c == '.') {
          buffer += ToLower(c);
        } else if (c == ':') {
          url.scheme = buffer;
          special = url.is_special();
          buffer.clear();
          // The order matters, since "file" is special too but has its own host and drive rules.
          // With an https base, "https:x" is a relative reference; without one, x is the host. For
          // other schemes a slash after the colon starts a path or authority, and anything else,
          // as in "mailto:x", is an opaque path.
          if (url.scheme == "file") {
            state = State::kFile;
          } else if (special && base && base->scheme == url.scheme) {
            state = State::kSpecialRelativeOrAuthority;
          } else if (special) {
            state = State::kSpecialAuthoritySlashes;
          } else if (remaining_starts_with(p, '/')) {
            state = State::kPathOrAuthority;
            ++p;
          } else {
            url.has_opaque_path = true;
            state = State::kOpaquePath;
          }
        } else {
          // Not a scheme after all ("a/b", "x y:z"): start over as a relative reference.
          buffer.clear();
          state = State::kNoScheme;
          // The loop's increment brings this back to 0, the first byte.
          p = -1;
        }
        break;

      case State::kNoScheme:
        // A base with an opaque path has no segments to resolve against, so it accepts nothing but
        // a reference that starts with '#'. Even an empty reference fails there.
        if (!base || (base->has_opaque_path && c != '#')) return false;
        if (base->has_opaque_path) {
          set_scheme_from(base->scheme);
          url.has_opaque_path = true;
          url.opaque_path = base->opaque_path;
          url.query = base->query;
          url.fragment = "";
          state = State::kFragment;
        } else {
          state = base->scheme == "file" ? State::kFile : State::kRelative;
          --p;
        }
        break;

      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && remaining_starts_with(p, '/')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::kRelative;
          --p;
        }
        break;

      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kRelative:
        set_scheme_from(base->scheme);
        if (c == '/' || (special && c == '\\')) {
          state = State::kRelativeSlash;
        } else {
          // The base is copied whole and then pared down. "#f" keeps its path and query, "?q"
          // keeps the path, and an empty reference keeps both but not the fragment. Any other text
          // drops the query and the last segment, so "x" against "/a/b" gives "/a/x".
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          url.path_segments = base->path_segments;
          url.query = base->query;
          if (c == '?') {
            url.query = "";
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment = "";
            state = State::kFragment;
          } else if (c != kEof) {
            url.query.reset();
            ShortenPath(url);
            state = State::kPath;
            --p;
          }
        }
        break;

      case State::kRelativeSlash:
        if (special && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
        } else {
          // A single slash keeps the base's authority but copies no path, so "/x" starts again
          // from the root.
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          state = State::kPath;
          --p;
        }
        break;

      case State::kSpecialAuthoritySlashes:
        state = State::kSpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining_starts_with(p, '/')) {
          ++p;
        } else {
          --p;
        }
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --p;
        }
        break;

      case State::kAuthority:
        if (c == '@') {
          // Only the last '@' ends the userinfo; earlier ones are part of it.
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (const char ch : buffer) {
            // Just the first ':' splits the name from the password. Later ones are data and get
            // escaped, so "a:b:c@" gives the name "a" and the password "b%3Ac".
            if (ch == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            AppendEncoded(password_token_seen ? url.password : url.username,
                          static_cast<unsigned char>(ch), kUserinfoSet);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return false;
          // Re-read what followed the userinfo as the host.
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::kHost;
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::kHost:
        // Colons inside brackets belong to an IPv6 address; in "[::1]:80" only the last one starts
        // the port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return false;
          std::string host;
          if (!ParseHost(buffer, special, host)) return false;
          url.host = std::move(host);
          buffer.clear();
          state = State::kPort;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          --p;
          if (special && buffer.empty()) return false;
          std::string host;
          if (!ParseHost(buffer, special, host)) return false;
          url.host = std::move(host);
          buffer.clear();
          state = State::kPathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += static_cast<char>(c);
        }
        break;

      case State::kPort:
        if (IsDigit(c)) {
          buffer += static_cast<char>(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (const char ch : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(ch - '0');
              // Tested after each digit, so the number never exceeds 655359 and cannot overflow. A
              // test at the end would let a long port wrap round into range.
              if (port > 65535) return false;
            }
            const auto default_for_scheme = default_port(url.scheme);
            if (default_for_scheme && *default_for_scheme == port) {
              url.port.reset();
            } else {
              url.port = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::kPathStart;
          --p;
        } else {
          return false;
        }
        break;

      case State::kFile:
        url.scheme = "file";
        special = true;
        // A file URL has an empty host rather than none, which is what makes Serialize write the
        // "//" after "file:".
        url.host = "";
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base && base->scheme == "file") {
          // Works like the relative state, but without userinfo or port, which the file states
          // never set.
          url.host = base->host;
          url.path_segments = base->path_segments;
          url.query = base->query;
          if (c == '?') {
            url.query = "";
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment = "";
            state = State::kFragment;
          } else if (c != kEof) {
            url.query.reset();
            if (!StartsWithWindowsDriveLetter(rest_from(p))) {
              ShortenPath(url);
            } else {
              url.path_segments.clear();  // "C:..." replaces the base's whole path
            }
            state = State::kPath;
            --p;
          }
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          if (base && base->scheme == "file") {
            url.host = base->host;
            // "/x" against "file:///C:/y" stays on drive C:.
            if (!StartsWithWindowsDriveLetter(rest_from(p)) && !base->path_segments.empty() &&
                IsNormalizedWindowsDriveLetter(base->path_segments[0])) {
              url.path_segments.push_back(base->path_segments[0]);
            }
          }
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (IsWindowsDriveLetter(buffer)) {
            // "file://C:/x": the drive letter is the first path segment, not a host; the path
            // state picks it up from the buffer.
            state = State::kPath;
          } else if (buffer.empty()) {
            url.host = "";
            state = State::kPathStart;
          } else {
            std::string host;
            if (!ParseHost(buffer, true, host)) return false;
            if (host == "localhost") host.clear();
            url.host = std::move(host);
            buffer.clear();
            state = State::kPathStart;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::kPathStart:
        if (special) {
          state = State::kPath;
          if (c != '/' && c != '\\') --p;
        } else if (!setter && c == '?') {
          url.query = "";
          state = State::kQuery;
        } else if (!setter && c == '#') {
          url.fragment = "";
          state = State::kFragment;
        } else if (c != kEof) {
          state = State::kPath;
          if (c != '/') --p;
        } else if (setter && !url.host) {
          // Without a host, setting an empty path leaves one empty segment, so the URL is written
          // as "foo:/" and still has a path that starts with a slash.
          url.path_segments.emplace_back();
        }
        break;

      case State::kPath: {
        // In other schemes a backslash is data, so "foo:/a\b" has a single segment.
        const bool slash = c == '/' || (special && c == '\\');
        if (c == kEof || slash || (!setter && (c == '?' || c == '#'))) {
          // The buffer now holds one whole segment. For "/a/b/../c" the list grows to a and b, the
          // dots pop b, and c follows, giving "/a/c".
          if (IsDoubleDot(buffer)) {
            ShortenPath(url);
            // "/a/.." ends in a directory: keep the trailing slash.
            if (!slash) url.path_segments.emplace_back();
          } else if (IsSingleDot(buffer)) {
            if (!slash) url.path_segments.emplace_back();
          } else {
            if (url.path_segments.empty() && IsWindowsDriveLetter(buffer) && url.scheme == "file") {
              buffer[1] = ':';
            }
            url.path_segments.push_back(std::move(buffer));
          }
          // Needed in each case above: the dot segments are never stored, and a string that was
          // moved from has no certain content.
          buffer.clear();
          if (c == '?') {
            url.query = "";
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment = "";
            state = State::kFragment;
          }
        } else {
          AppendEncoded(buffer, c, kPathSet);
        }
        break;
      }

      case State::kOpaquePath:
        // Slashes and dots have no meaning in an opaque path; it is not split and nothing in it is
        // resolved.
        if (c == '?') {
          url.query = "";
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment = "";
          state = State::kFragment;
        } else if (c != kEof) {
          AppendEncoded(url.opaque_path, c, kC0ControlSet);
        }
        break;

      case State::kQuery:
        // Encoding each byte as it comes equals encoding the whole query at its end.
        if (!setter && c == '#') {
          url.fragment = "";
          state = State::kFragment;
        } else if (c != kEof) {
          // The query must be set before this state is entered, even if empty, since the optional
          // is used unchecked; the same goes for the fragment below. An apostrophe is escaped for
          // special schemes only.
          AppendEncoded(*url.query, c, special ? kSpecialQuerySet : kQuerySet);
        }
        break;

      case State::kFragment:
        if (c != kEof) AppendEncoded(*url.fragment, c, kFragmentSet);
        break;
    }
    if (p >= n) break;
  }
  return true;
}

// Each segment brings its own leading slash: one empty segment gives "/", "a" followed by an empty
// one gives "/a/", and an empty list gives nothing.
void AppendPath(std::string& out, const Url& url) {
  if (url.has_opaque_path) {
    out += url.opaque_path;
    return;
  }
  for (const auto& segment : url.path_segments) {
    out += '/';
    out += segment;
  }
}

std::string Serialize(const Url& url, bool with_fragment) {
  std::string out;
  out.reserve(64);
  out += url.scheme;
  out += ':';
  if (url.host) {
    out += "//";
    if (!url.username.empty() || !url.password.empty()) {
      out += url.username;
      if (!url.password.empty()) {
        out += ':';
        out += url.password;
      }
      out += '@';
    }
    out += *url.host;
    if (url.port) {
      out += ':';
      out += std::to_string(*url.port);
    }
  } else if (!url.has_opaque_path && url.path_segments.size() > 1 && url.path_segments[0].empty()) {
    // Without a host, "//x" would read back as an authority; "/.//x" keeps it a path.
    out += "/.";
  }
  AppendPath(out, url);
  if (url.query) {
    out += '?';
    out += *url.query;
  }
  if (with_fragment && url.fragment) {
    out += '#';
    out += *url.fragment;
  }
  return out;
}

}  // namespace

// "file" is special but has no default port, so it ends at the empty result like an unknown
// scheme.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

bool Url::is_special() const { return is_special_scheme(scheme); }

std::string Url::href() const { return Serialize(*this, true); }

std::string Url::without_fragment() const { return Serialize(*this, false); }

std::string Url::path() const {
  std::string out;
  AppendPath(out, *this);
  return out;
}

std::string Url::host_text() const { return host.value_or(std::string()); }

std::string Url::search() const { return query && !query->empty() ? "?" + *query : std::string(); }

std::string Url::hash() const {
  return fragment && !fragment->empty() ? "#" + *fragment : std::string();
}

std::optional<std::uint16_t> Url::port_or_default() const {
  return port ? port : default_port(scheme);
}

std::string Url::origin() const {
  if (scheme == "blob") {
    // A blob URL belongs to the origin of the document that made it, which is in its path.
    const auto inner = parse_url(path());
    // The inner URL has to be http or https, so this goes one step deep at most, and a blob URL
    // inside a blob URL gives "null".
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
    return "null";
  }
  // "null" stands for an origin that matches no other. Two URLs that both give it must not be
  // taken to share an origin.
  if (!is_special() || scheme == "file") return "null";
  std::string out = scheme + "://" + host_text();
  if (port) {
    out += ':';
    out += std::to_string(*port);
  }
  return out;
}

void Url::set_path(std::string_view value) {
  // An opaque path is left as it was. Otherwise the old segments go first, because the parser adds
  // to the list. '?' and '#' in the value are escaped, and spaces at its ends are kept as "%20".
  if (has_opaque_path) return;
  path_segments.clear();
  std::string storage;
  RunParser(PrepareInput(value, false, storage), nullptr, *this, State::kPathStart, true);
}

void Url::set_query(std::string_view value) {
  // An empty value removes the query, while a lone "?" leaves it present but empty.
  if (value.empty()) {
    query.reset();
    StripTrailingSpacesFromOpaquePath(*this);
    return;
  }
  if (value.front() == '?') value.remove_prefix(1);
  query = "";
  std::string storage;
  RunParser(PrepareInput(value, false, storage), nullptr, *this, State::kQuery, true);
}

void Url::set_fragment(std::string_view value) {
  if (value.empty()) {
    fragment.reset();
    StripTrailingSpacesFromOpaquePath(*this);
    return;
  }
  // As with the query, one mark is dropped. A later '#' stays as it is, since the fragment set
  // does not escape it: "#a#b" sets "a#b".
  if (value.front() == '#') value.remove_prefix(1);
  fragment = "";
  std::string storage;
  RunParser(PrepareInput(value, false, storage), nullptr, *this, State::kFragment, true);
}

std::optional<Url> parse_url(std::string_view input, const Url* base) {
  std::string storage;
  const std::string_view in = PrepareInput(input, true, storage);
  // Filled locally, so a failed parse hands out nothing half done. The Url owns its strings and
  // keeps no view of the input, the storage or the base.
  Url url;
  if (!RunParser(in, base, url, State::kSchemeStart, false)) return std::nullopt;
  return url;
}

// Decodes once, so "%2541" gives "%41". A '%' without two hex digits after it is kept as written.
// The result may hold NUL bytes or ill-formed UTF-8, which callers have to check for themselves.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && IsHex(static_cast<unsigned char>(s[i + 1])) &&
        IsHex(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(HexValue(static_cast<unsigned char>(s[i + 1])) * 16 +
                               HexValue(static_cast<unsigned char>(s[i + 2])));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> form_decode(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  // Declared outside the block below because query may point into it until the last pair is read.
  std::string storage;
  if (NeedsCleanup(query, false)) {
    AppendWellFormed(storage, query, false);
    query = storage;
  }
  auto decode = [](std::string_view s) {
    std::string plus_as_space(s);
    for (char& ch : plus_as_space) {
      // Has to happen before the escapes are decoded, so that "%2B" still comes out as a plus
      // sign.
      if (ch == '+') ch = ' ';
    }
    std::string bytes = percent_decode(plus_as_space);
    // The escapes may spell bytes that are no UTF-8, so the decoded text is checked again: "%FF"
    // becomes U+FFFD.
    if (!NeedsCleanup(bytes, false)) return bytes;
    std::string text;
    AppendWellFormed(text, bytes, false);
    return text;
  };
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (piece.empty()) continue;
    // Splits at the first '=', so "a=b=c" gives "a" and "b=c". Order and repeated names are kept.
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      pairs.emplace_back(decode(piece), std::string());
    } else {
      pairs.emplace_back(decode(piece.substr(0, eq)), decode(piece.substr(eq + 1)));
    }
  }
  return pairs;
}

// The name is compared with the decoded key, case included, and the first match wins. "a=" and a
// bare "a" give an empty string, which differs from no value at all.
std::optional<std::string> first_form_value(const Url& url, std::string_view name) {
  for (auto& [key, value] : form_decode(url.query.value_or(""))) {
    if (key == name) return std::move(value);
  }
  return std::nullopt;
}

bool is_subdomain_of(std::string_view host, std::string_view domain) {
  // The extra 1 is for the dot: it keeps the subtraction below from wrapping and means the domain
  // is not a subdomain of itself.
  if (domain.empty() || host.size() <= domain.size() + 1) return false;
  const std::size_t dot = host.size() - domain.size() - 1;
  // The dot must sit right before the domain. For "example", the host "a.example" has it at index
  // 1, while "badexample" has 'd' at index 2 and is refused. The comparison is by byte, so both
  // names should be in lower case.
  if (host.substr(dot + 1) != domain || host[dot] != '.') return false;
  std::string_view labels = host.substr(0, dot);
  for (;;) {
    const std::size_t next = labels.find('.');
    // Each label before the domain must hold something, so ".example" with an extra dot in front
    // and "a..example" are both refused.
    if (next == 0 || labels.empty()) return false;
    if (next == std::string_view::npos) return true;
    labels.remove_prefix(next + 1);
  }
}

}  // namespace orvane

/*
 * Tests the URL parser in three ways: against Node's answers for a corpus, against tables of
 * expected results, and with random input. The differential test reads the corpus into CorpusCase
 * records and Node's output into a small Json tree, pairs the two by index and compares getter by
 * getter. Files that cannot be read or do not belong together stop that test, while a disagreement
 * is reported and the loop goes on. The setter and random tests share one rule: href() must parse
 * again to an equal Url.
 */
#include "base/url.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace orvane {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Printable form of arbitrary bytes for failure messages.
std::string Show(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (const char ch : s) {
    // Plain char may be signed; without the cast, bytes from 0x80 up would be negative and index
    // kHex out of bounds below.
    const auto b = static_cast<unsigned char>(ch);
    // Backslash and quote are escaped as well, so the output has one reading: the byte C3 prints
    // as \xC3, while the four characters \xC3 print as \x5CxC3.
    if (b >= 0x20 && b < 0x7F && b != '\\' && b != '"') {
      out += ch;
    } else {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out + "\"";
}

std::string Show(const Pairs& pairs) {
  std::string out = "[";
  for (const auto& [name, value] : pairs) {
    // Only the opening bracket is there before the first pair, so a longer string means that a
    // separator is due.
    if (out.size() > 1) out += ", ";
    out += Show(name) + "=" + Show(value);
  }
  return out + "]";
}

// ---- Differential test against Node ---------------------------------------------------------
//
// OV_URL_CORPUS names tests/url/corpus.txt; OV_URL_EXPECT names the JSON that
// tests/url/expect.mjs wrote from that corpus with Node's URL and URLSearchParams.

std::optional<std::string> ReadFile(const char* path) {
  // Binary mode keeps line endings and other bytes as they are on platforms that would translate
  // them.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Undoes the corpus escapes; must agree with unescape() in expect.mjs.
bool Unescape(std::string_view s, std::string& out) {
  auto hex = [](char ch) -> int {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
  };
  out.clear();
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    // A backslash at the very end escapes nothing, which makes the field malformed.
    if (++i == s.size()) return false;
    switch (s[i]) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 'x':
        // `i` stands on the 'x', and two digits must follow within the field. In `\x41`, i is 1
        // and the size 4, so digits 4 and 1 give 65, 'A'; the loop's own ++i then steps past the
        // last digit.
        if (i + 2 >= s.size() || hex(s[i + 1]) < 0 || hex(s[i + 2]) < 0) return false;
        out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
        i += 2;
        break;
      default:
        return false;
    }
  }
  return true;
}

// One test case from the corpus. `line` and `source` take no part in parsing URLs: they are
// compared with the copies in Node's output to show that both files describe the same case.
struct CorpusCase {
  int line = 0;
  std::string source;  // the line as written
  std::string kind;    // "url", "idna" or "form"
  std::string input;
  // Empty when the line has two fields. A third field that is present but blank gives a base of ""
  // instead, which is then parsed like any other.
  std::optional<std::string> base;
};

// Splits the corpus into cases; the format is documented at the top of corpus.txt.
bool ParseCorpus(std::string_view text, std::vector<CorpusCase>& cases, std::string& error) {
  int line_no = 0;
  while (!text.empty()) {
    // Counted before blank lines and comments are skipped, so the number is the one an editor
    // shows.
    ++line_no;
    const std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    // The last line may lack a newline. npos + 1 wraps to 0, so without this check the same text
    // would be taken again forever.
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    // Kept now because the loop below cuts `line` down field by field.
    const std::string_view source = line;
    std::vector<std::string_view> fields;
    // Splits on raw tabs, which is why a tab inside an input has to be written as \t in the
    // corpus.
    for (std::size_t tab; (tab = line.find('\t')) != std::string_view::npos;) {
      fields.push_back(line.substr(0, tab));
      line.remove_prefix(tab + 1);
    }
    // What follows the last tab is a field too, even when empty, so `fields` has at least one
    // element and fields[0] is valid.
    fields.push_back(line);
    CorpusCase c;
    c.line = line_no;
    c.source = std::string(source);
    c.kind = std::string(fields[0]);
    const bool known = c.kind == "url" || c.kind == "idna" || c.kind == "form";
    // The order of the tests matters: the field count is checked before fields[1] is read, and
    // emplace() gives the case a base only when there is a third field.
    if (!known || fields.size() < 2 || fields.size() > 3 ||
        (c.kind == "form" && fields.size() != 2) || !Unescape(fields[1], c.input) ||
        (fields.size() == 3 && !Unescape(fields[2], c.base.emplace()))) {
      error = "corpus line " + std::to_string(line_no) + " is malformed";
      return false;
    }
    cases.push_back(std::move(c));
  }
  return true;
}

// Just enough JSON for expect.mjs's output.
struct Json {
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject } type = Type::kNull;
  bool boolean = false;
  double number = 0;
  std::string string;
  // Holds the elements of an array or, for an object, the member values, so both kinds share one
  // container.
  std::vector<Json> array;
  std::vector<std::string> keys;  // object members: keys[i] names array[i]

  // Returns nullptr for a missing key and for a value that is not an object, so callers need one
  // check. The first of two equal keys wins. The pointer leads into this value and lasts until
  // `array` changes.
  const Json* Find(std::string_view key) const {
    if (type != Type::kObject) return nullptr;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == key) return &array[i];
    }
    return nullptr;
  }
};

// Encodes one code point in one to four bytes: U+00E9 becomes C3 (0xC0 | 3) and A9 (0x80 | 0x29).
// Surrogates are not refused; a lone D800 comes out as ED A0 80.
void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// `i` is a cursor shared by all the parsing functions. On success it stands just past the value;
// on failure `i` and `out` may be left half advanced, so the caller has to give up.
bool ParseJson(std::string_view s, std::size_t& i, Json& out);

// Expects `i` on the opening quote and appends to `out`, so callers pass an empty string. A string
// without a closing quote, or with an unknown escape, fails.
bool ParseJsonString(std::string_view s, std::size_t& i, std::string& out) {
  // Reads four digits at `at` without moving the cursor, so it can also look ahead for the second
  // half of a surrogate pair.
  auto hex4 = [&](std::size_t at, std::uint32_t& v) {
    if (at + 4 > s.size()) return false;
    v = 0;
    for (std::size_t k = at; k < at + 4; ++k) {
      const char ch = s[k];
      const int d = ch >= '0' && ch <= '9'   ? ch - '0'
                    : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                    : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                             : -1;
      if (d < 0) return false;
      v = v * 16 + static_cast<std::uint32_t>(d);
    }
    return true;
  };
  if (i >= s.size() || s[i] != '"') return false;
  for (++i; i < s.size(); ++i) {
    const char ch = s[i];
    if (ch == '"') {
      ++i;
      return true;
    }
    if (ch != '\\') {
      out += ch;
      continue;
    }
    if (++i == s.size()) return false;
    switch (s[i]) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        std::uint32_t cp = 0;
        if (!hex4(i + 1, cp)) return false;
        // Leaves `i` on the last digit, as the loop's ++i takes the final step.
        i += 4;
        std::uint32_t low = 0;
        if (cp >= 0xD800 && cp < 0xDC00 && i + 2 < s.size() && s[i + 1] == '\\' &&
            s[i + 2] == 'u' && hex4(i + 3, low) && low >= 0xDC00 && low < 0xE000) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          i += 6;
        }
        AppendUtf8(out, cp);
        break;
      }
      default:
        return false;
    }
  }
  return false;
}

void SkipSpace(std::string_view s, std::size_t& i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t')) ++i;
}

// Recursive descent: picks the kind of value by its first character and calls itself for elements
// and members. Text after the value is left unread and not reported.
bool ParseJson(std::string_view s, std::size_t& i, Json& out) {
  SkipSpace(s, i);
  if (i >= s.size()) return false;
  const char ch = s[i];
  if (ch == '"') {
    out.type = Json::Type::kString;
    return ParseJsonString(s, i, out.string);
  }
  if (ch == '[' || ch == '{') {
    const bool is_array = ch == '[';
    out.type = is_array ? Json::Type::kArray : Json::Type::kObject;
    ++i;
    SkipSpace(s, i);
    // Empty containers are settled here because the loop below demands a value on every pass,
    // which is also what makes `[1,]` fail.
    if (i < s.size() && s[i] == (is_array ? ']' : '}')) {
      ++i;
      return true;
    }
    while (true) {
      Json value;
      if (is_array) {
        if (!ParseJson(s, i, value)) return false;
        out.array.push_back(std::move(value));
      } else {
        std::string key;
        SkipSpace(s, i);
        if (!ParseJsonString(s, i, key)) return false;
        SkipSpace(s, i);
        if (i >= s.size() || s[i++] != ':') return false;
        if (!ParseJson(s, i, value)) return false;
        // Key and value are added together once both have been read, which keeps keys[i] and
        // array[i] in step.
        out.keys.push_back(std::move(key));
        out.array.push_back(std::move(value));
      }
      SkipSpace(s, i);
      if (i >= s.size()) return false;
      if (s[i] == ',') {
        ++i;
        continue;
      }
      if (s[i++] != (is_array ? ']' : '}')) return false;
      return true;
    }
  }
  for (const auto& [word, type, value] :
       {std::tuple{"true", Json::Type::kBool, true}, std::tuple{"false", Json::Type::kBool, false},
        std::tuple{"null", Json::Type::kNull, false}}) {
    // Matching the start is enough: in `[trueish]` the word is taken as true, and the array then
    // fails on `ish`, where a comma or bracket is due.
    if (s.substr(i).starts_with(word)) {
      out.type = type;
      out.boolean = value;
      i += std::string_view(word).size();
      return true;
    }
  }
  const std::size_t start = i;
  // Gathers the characters a number may contain without checking their order; strtod then converts
  // the longest valid beginning.
  while (i < s.size() && std::string_view("+-.0123456789eE").find(s[i]) != std::string_view::npos) {
    ++i;
  }
  // Nothing was consumed, so this is no value at all, for example the bracket after a trailing
  // comma.
  if (i == start) return false;
  out.type = Json::Type::kNumber;
  // The copy supplies the terminating zero that strtod needs and a string_view does not promise.
  out.number = std::strtod(std::string(s.substr(start, i - start)).c_str(), nullptr);
  return true;
}

// Takes a pointer so that the result of Find() can be passed directly; a missing member then fails
// like a malformed one. Order and duplicates are kept, since both count when query parameters are
// compared.
bool ReadPairs(const Json* json, Pairs& out) {
  if (!json || json->type != Json::Type::kArray) return false;
  for (const Json& pair : json->array) {
    if (pair.type != Json::Type::kArray || pair.array.size() != 2) return false;
    out.emplace_back(pair.array[0].string, pair.array[1].string);
  }
  return true;
}

std::string StringField(const Json& json, std::string_view key) {
  // A missing member becomes visible text rather than "", which would equal an empty getter, such
  // as the port of most URLs, and hide the gap.
  const Json* field = json.Find(key);
  return field ? field->string : "<missing>";
}

// What JavaScript's URL getters would return for our parse.
std::vector<std::pair<std::string_view, std::string>> JsFields(const Url& url) {
  // `port` has no value when the URL names none or names its scheme's default. JavaScript's `port`
  // is "" in those cases and its `host` has no colon.
  const std::string port = url.port ? std::to_string(*url.port) : "";
  return {
      {"href", url.href()},
      {"protocol", url.scheme + ":"},
      {"username", url.username},
      {"password", url.password},
      {"host", url.host_text() + (url.port ? ":" + port : "")},
      {"hostname", url.host_text()},
      {"port", port},
      {"pathname", url.path()},
      {"search", url.search()},
      {"hash", url.hash()},
      {"origin", url.origin()},
  };
}

TEST(UrlDifferentialTest, AgreesWithNodeOnCorpus) {
  const char* corpus_path = std::getenv("OV_URL_CORPUS");
  const char* expect_path = std::getenv("OV_URL_EXPECT");
  // Without both files the test is skipped, not failed, so the binary can also be run by hand.
  if (!corpus_path || !expect_path) {
    GTEST_SKIP() << "OV_URL_CORPUS / OV_URL_EXPECT not set (run through CTest, which makes the "
                    "expectations with node first)";
  }
  const auto corpus_text = ReadFile(corpus_path);
  const auto expect_text = ReadFile(expect_path);
  ASSERT_TRUE(corpus_text) << "cannot read " << corpus_path;
  ASSERT_TRUE(expect_text) << "cannot read " << expect_path;

  std::vector<CorpusCase> cases;
  std::string error;
  ASSERT_TRUE(ParseCorpus(*corpus_text, cases, error)) << error;
  Json expected;
  std::size_t pos = 0;
  ASSERT_TRUE(ParseJson(*expect_text, pos, expected) && expected.type == Json::Type::kArray)
      << expect_path << " is not the JSON array expect.mjs writes";
  // First of two checks that the files match. Cases are paired by index alone, so one missing case
  // would shift all those after it.
  ASSERT_EQ(cases.size(), expected.array.size())
      << expect_path << " was not made from this corpus; re-run expect.mjs";

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const CorpusCase& c = cases[i];
    const Json& node = expected.array[i];
    const Json* line = node.Find("line");
    const Json* source = node.Find("source");
    // Second check: an edit that keeps the number of cases still changes a line's number or text.
    // The null tests come first so that neither pointer is followed when its member is missing.
    ASSERT_TRUE(line && static_cast<int>(line->number) == c.line && source &&
                source->string == c.source)
        << expect_path << " was not made from this corpus (line " << c.line
        << "); re-run expect.mjs";
    const std::string where = "corpus line " + std::to_string(c.line) + " " + Show(c.input) +
                              (c.base ? " against " + Show(*c.base) : "") + ": ";

    // These inputs are query strings rather than URLs, so the pairs are all there is to compare.
    if (c.kind == "form") {
      Pairs theirs;
      ASSERT_TRUE(ReadPairs(node.Find("params"), theirs)) << where << "bad expectation";
      const Pairs ours = form_decode(c.input);
      if (ours != theirs) {
        ADD_FAILURE() << where << "ours " << Show(ours) << ", node " << Show(theirs);
      }
      continue;
    }

    // Stays empty if the base itself does not parse, which counts as a failure here just as `new
    // URL(input, base)` throws for a bad base.
    std::optional<Url> ours;
    if (!c.base) {
      ours = parse_url(c.input);
    } else if (const auto base = parse_url(*c.base)) {
      ours = parse_url(c.input, &*base);
    }
    const Json* ok = node.Find("ok");
    ASSERT_TRUE(ok && ok->type == Json::Type::kBool) << where << "bad expectation";

    // Marks hosts that Node accepts and this parser refuses for want of IDNA tables. Both halves
    // are checked, so a case that no longer shows the difference is reported.
    if (c.kind == "idna") {
      if (!ok->boolean) ADD_FAILURE() << where << "marked idna, but node rejects it too";
      if (ours) ADD_FAILURE() << where << "marked idna, but we accept it as " << Show(ours->href());
      continue;
    }
    // Reached when at least one side refuses the input. If both do, they agree and neither branch
    // reports anything.
    if (!ours || !ok->boolean) {
      if (ours) {
        ADD_FAILURE() << where << "we accept it as " << Show(ours->href()) << ", node fails";
      }
      if (ok->boolean) {
        ADD_FAILURE() << where << "we fail, node gives " << Show(StringField(node, "href"));
      }
      continue;
    }
    for (const auto& [field, value] : JsFields(*ours)) {
      const std::string theirs = StringField(node, field);
      if (value != theirs) {
        ADD_FAILURE() << where << field << ": ours " << Show(value) << ", node " << Show(theirs);
      }
    }
    Pairs their_params;
    ASSERT_TRUE(ReadPairs(node.Find("params"), their_params)) << where << "bad expectation";
    // A URL without a query has no parameters, so decoding "" gives the empty list Node reports.
    const Pairs our_params = form_decode(ours->query.value_or(""));
    if (our_params != their_params) {
      ADD_FAILURE() << where << "search params: ours " << Show(our_params) << ", node "
                    << Show(their_params);
    }
  }
}

// ---- Cases that need no oracle ----------------------------------------------------------------

// The addresses the shell depends on most, checked even where node is not available.
TEST(UrlTest, ApplicationAddresses) {
  const auto page = parse_url("ovapp://localhost/chrome.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->scheme, "ovapp");
  EXPECT_EQ(page->host, "localhost");
  EXPECT_EQ(page->path_segments, std::vector<std::string>{"chrome.html"});
  EXPECT_FALSE(page->is_special());
  // This is the four-letter text "null", which the URL standard gives as the origin of such
  // schemes, not a missing value.
  EXPECT_EQ(page->origin(), "null");

  const auto link = parse_url("com.orvane.app://idp?code=1");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->scheme, "com.orvane.app");
  EXPECT_EQ(link->host, "idp");
  // For a scheme that is not special, the path stays empty when nothing follows the host; an https
  // address would get "/".
  EXPECT_EQ(link->path(), "");
  EXPECT_EQ(link->query, "code=1");
  EXPECT_EQ(link->href(), "com.orvane.app://idp?code=1");

  const auto mail = parse_url("mailto:a@example.com?subject=Hi");
  ASSERT_TRUE(mail);
  // No slash follows the scheme, so the rest is a single opaque string, with neither host nor
  // segments.
  EXPECT_TRUE(mail->has_opaque_path);
  EXPECT_FALSE(mail->host);
  EXPECT_EQ(mail->opaque_path, "a@example.com");

  const auto portal = parse_url("HTTPS://Portal.Example.com:443/a/../b?x#y");
  ASSERT_TRUE(portal);
  // Scheme and host are lowercased, 443 is dropped as the https default, and `/a/../b` shrinks to
  // `/b`.
  EXPECT_EQ(portal->href(), "https://portal.example.com/b?x#y");
  EXPECT_EQ(portal->without_fragment(), "https://portal.example.com/b?x");
  EXPECT_FALSE(portal->port);
  EXPECT_EQ(portal->port_or_default(), 443);
  EXPECT_EQ(portal->origin(), "https://portal.example.com");

  // No IDNA tables: non-ASCII and Punycode hosts are refused, not guessed at.
  EXPECT_FALSE(
      parse_url("https://b\xC3\xBC"
                "cher.example/"));
  EXPECT_FALSE(parse_url("https://xn--bcher-kva.example/"));
  EXPECT_FALSE(parse_url("https://b%C3%BCcher.example/"));

  EXPECT_FALSE(parse_url("chrome.html"));  // relative without a base
  // The base's last segment, chrome.html, is dropped first; `..` then finds nothing left to
  // remove, and x lands at the root.
  const auto resolved = parse_url("../x?y", &*page);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->href(), "ovapp://localhost/x?y");
}

// Node 20's URL and URLSearchParams get these wrong, so they stay out of the corpus; the
// expectations follow the parser algorithm (and what browsers do).
TEST(UrlTest, CasesNode20GetsWrong) {
  const struct {
    const char* input;
    const char* base;
    const char* href;  // nullptr: must fail
  } kCases[] = {
      // A final ".." leaves an empty last segment, so the path keeps its trailing '/'.
      {"sc://h/..", nullptr, "sc://h/"},
      {"sc://h/%2e%2E", nullptr, "sc://h/"},
      {"/..", "ovapp://localhost/pages/chrome.html", "ovapp://localhost/"},
      // Against an opaque path only a bare "#fragment" resolves; a later '#' changes nothing.
      {"a#b", "mailto:x", nullptr},
      {"..#", "a:b", nullptr},
      {"//evil.example/p#", "about:blank", nullptr},
  };
  for (const auto& c : kCases) {
    std::optional<Url> base;
    if (c.base) {
      base = parse_url(c.base);
      ASSERT_TRUE(base) << c.base;
    }
    const auto url = parse_url(c.input, base ? &*base : nullptr);
    if (c.href) {
      ASSERT_TRUE(url) << c.input;
      EXPECT_EQ(url->href(), c.href) << c.input;
    } else {
      // The streamed text is evaluated only when the check fails, which is when `url` holds a
      // value and href() may be called.
      EXPECT_FALSE(url) << c.input << " gave " << url->href();
    }
  }

  auto url = parse_url("sc://h/p?q#f");
  ASSERT_TRUE(url);
  // The setter must follow the same rule as the parser for a final "..", and leave query and
  // fragment alone.
  url->set_path("..");
  EXPECT_EQ(url->href(), "sc://h/?q#f");

  // Percent-decoded bytes that are not UTF-8 must not spoil raw non-ASCII text beside them.
  const std::string fffd = "\xEF\xBF\xBD", e_acute = "\xC3\xA9";
  // %FF decodes to a byte that cannot occur in UTF-8, so it alone turns into U+FFFD. Both orders
  // are tried because the damage could spread either way.
  EXPECT_EQ(form_decode("a=%FF\xC3\xA9"), (Pairs{{"a", fffd + e_acute}}));
  EXPECT_EQ(form_decode("a=\xC3\xA9%FF"), (Pairs{{"a", e_acute + fffd}}));
}

TEST(UrlTest, PortOrDefault) {
  // A port is dropped only if it is the default of its own scheme: 80 vanishes from http but stays
  // with https. file and sc have no default, so port_or_default() can be empty too.
  const struct {
    const char* input;
    std::optional<std::uint16_t> port, port_or_default;
  } kCases[] = {
      {"http://a/", std::nullopt, 80},         {"http://a:80/", std::nullopt, 80},
      {"http://a:8080/", 8080, 8080},          {"https://a:80/", 80, 80},
      {"wss://a/", std::nullopt, 443},         {"ws://a/", std::nullopt, 80},
      {"ftp://a/", std::nullopt, 21},          {"file:///x", std::nullopt, std::nullopt},
      {"sc://a/", std::nullopt, std::nullopt}, {"sc://a:80/", 80, 80},
  };
  for (const auto& c : kCases) {
    const auto url = parse_url(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->port, c.port) << c.input;
    EXPECT_EQ(url->port_or_default(), c.port_or_default) << c.input;
  }
}

// Expected results were taken from assigning URL.pathname / .search / .hash in Node.
TEST(UrlTest, Setters) {
  enum Which { kPath, kQuery, kFragment };
  const struct {
    Which which;
    const char* start;
    // A string_view with an explicit length, as one of the values starts with a zero byte.
    std::string_view value;
    const char* href;
  } kCases[] = {
      {kPath, "http://a/b?q#f", "x/y", "http://a/x/y?q#f"},
      {kPath, "http://a/b", "", "http://a/"},
      {kPath, "http://a/b", "a b?c#d", "http://a/a%20b%3Fc%23d"},
      {kPath, "http://a/b", "/../x/./y/..", "http://a/x/"},
      {kPath, "http://a/b", "%2e%2E/x", "http://a/x"},
      {kPath, "http://a/b", "\\x\\y", "http://a/x/y"},
      {kPath, "http://a/b", "\t/x\n", "http://a/x"},
      {kPath, "http://a/b", " x ", "http://a/%20x%20"},
      {kPath, "http://a/b", "\xC3\xA9", "http://a/%C3%A9"},
      {kPath, "http://a/b", "\xFF", "http://a/%EF%BF%BD"},
      {kPath, "sc://h/b", "x", "sc://h/x"},
      {kPath, "sc://h/b", "", "sc://h"},
      {kPath, "sc://h/b", "\\x", "sc://h/\\x"},
      {kPath, "sc:/b", "", "sc:/"},
      {kPath, "sc:/b", "//x", "sc:/.//x"},
      {kPath, "mailto:a@b", "/x", "mailto:a@b"},
      {kPath, "file:///a", "C|/x", "file:///C:/x"},
      {kQuery, "http://a/b?q#f", "x=1", "http://a/b?x=1#f"},
      {kQuery, "http://a/b?q#f", "?x=1", "http://a/b?x=1#f"},
      {kQuery, "http://a/b?q#f", "??x", "http://a/b??x#f"},
      {kQuery, "http://a/b?q#f", "", "http://a/b#f"},
      {kQuery, "http://a/b?q", "?", "http://a/b?"},
      {kQuery, "http://a/b", "\t", "http://a/b?"},
      {kQuery, "http://a/b", "a b#c'", "http://a/b?a%20b%23c%27"},
      {kQuery, "sc://h/b", "a b#c'", "sc://h/b?a%20b%23c'"},
      {kQuery, "mailto:a@b", "subject=hi there", "mailto:a@b?subject=hi%20there"},
      {kQuery, "sc:a  ?q", "", "sc:a"},  // trailing spaces would otherwise be trimmed on reparse
      {kQuery, "sc:a  ?q#f", "", "sc:a  #f"},
      {kFragment, "http://a/b#f", "x y", "http://a/b#x%20y"},
      {kFragment, "http://a/b#f", "#x", "http://a/b#x"},
      {kFragment, "http://a/b#f", "", "http://a/b"},
      {kFragment, "http://a/b", "#", "http://a/b#"},
      {kFragment, "http://a/b", "a#b`<>\"", "http://a/b#a#b%60%3C%3E%22"},
      {kFragment, "http://a/b", std::string_view("\0\t\n", 3), "http://a/b#%00"},
      {kFragment, "data:,x", "##", "data:,x##"},
      {kFragment, "sc:a  #f", "", "sc:a"},
      {kFragment, "sc:a  ?q#f", "", "sc:a  ?q"},
  };
  for (const auto& c : kCases) {
    auto url = parse_url(c.start);
    ASSERT_TRUE(url) << c.start;
    switch (c.which) {
      case kPath:
        url->set_path(c.value);
        break;
      case kQuery:
        url->set_query(c.value);
        break;
      case kFragment:
        url->set_fragment(c.value);
        break;
    }
    EXPECT_EQ(url->href(), c.href) << c.start << " with " << Show(c.value);
    // A set URL must read back as itself.
    const auto reparsed = parse_url(url->href());
    ASSERT_TRUE(reparsed) << url->href();
    // Comparing the Url and not just its text catches an address that is valid but means something
    // else, such as a path that comes back as a host.
    EXPECT_EQ(*reparsed, *url) << url->href();
  }
}

TEST(UrlTest, FormDecode) {
  const std::string_view kFffd = "\xEF\xBF\xBD";
  // `%E2%82` is the start of a valid sequence cut short and gives one U+FFFD. In `%ED%A0%80` the
  // second byte may not follow the first, so the three bytes are replaced one by one. The case
  // with zero bytes needs its length of 5, or the view would end at the raw zero.
  const struct {
    std::string_view query;
    Pairs pairs;
  } kCases[] = {
      {"", {}},
      {"&&", {}},
      {"a", {{"a", ""}}},
      {"=", {{"", ""}}},
      {"a=b=c&a=d", {{"a", "b=c"}, {"a", "d"}}},
      {"a+b=c%2Bd", {{"a b", "c+d"}}},
      {"%zz=%4=%", {{"%zz", "%4=%"}}},
      {"?a=1", {{"?a", "1"}}},  // the caller strips '?'; a stray one is data
      {"a=1#f;b", {{"a", "1#f;b"}}},
      {std::string_view("%00=\0", 5), {{std::string(1, '\0'), std::string(1, '\0')}}},
      {"%C3%A9=\xC3\xA9", {{"\xC3\xA9", "\xC3\xA9"}}},
      {"%E2%82=x", {{std::string(kFffd), "x"}}},
      {"%ED%A0%80", {{std::string(kFffd) + std::string(kFffd) + std::string(kFffd), ""}}},
      // A raw invalid byte is replaced before decoding, so it cannot pair with escapes.
      {"\xE2%82%AC", {{std::string(kFffd) + std::string(kFffd) + std::string(kFffd), ""}}},
  };
  for (const auto& c : kCases) EXPECT_EQ(form_decode(c.query), c.pairs) << Show(c.query);
}

TEST(UrlTest, PercentDecode) {
  // Works on bytes: '+' stays, and FF is not replaced, unlike in form_decode(). Malformed escapes
  // remain as text: in `%%41` the first percent sign is not followed by two hex digits, so it is
  // kept and `%41` still becomes A.
  const struct {
    std::string_view in, out;
  } kCases[] = {
      {"%41%62", "Ab"}, {"%4", "%4"},       {"%", "%"}, {"%%41", "%A"},
      {"%G1", "%G1"},   {"%4g", "%4g"},     {"+", "+"}, {"%E2%82%AC", "\xE2\x82\xAC"},
      {"%ff", "\xFF"},  {"%00", {"\0", 1}},
  };
  for (const auto& c : kCases) EXPECT_EQ(percent_decode(c.in), c.out) << Show(c.in);
}

// ---- Robustness -----------------------------------------------------------------------------

// Random inputs built from URL-significant pieces, so the state machine is driven deep into
// hosts, ports, IPv6 and file paths instead of failing at the scheme. Every result must be
// clean ASCII and read back as itself.
TEST(UrlTest, RandomInputsParseSafelyAndRoundTrip) {
  static const std::vector<std::string_view> kPieces = {
      "http:",     "https:",   "ws:",  "file:",      "sc:",
      "ovapp:",    "blob:",    "//",   "/",          "\\",
      "?",         "#",        "@",    ":",          ".",
      "..",        "%2e",      "%",    "%4",         "%41",
      "%ff",       "[",        "]",    "::",         "0x",
      "0",         "1",        "255",  "4294967295", "65536",
      "a",         "B",        "xn--", "C:",         "c|",
      "localhost", " ",        "\t",   "\n",         "\x00",
      "\x7f",      "\xc3\xa9", "\xff", "\xe2\x82",   "\xef\xbb\xbf",
      "'",         "\"",       "<",    "^",          "|",
      "+",         "=",        "&"};
  // The fixed seed makes a failure repeatable with the same standard library;
  // uniform_int_distribution may draw differently in another one.
  std::mt19937 rng(20240601);
  auto random_input = [&] {
    std::string s;
    // Zero pieces are possible, which tries the empty input with and without a base.
    const int pieces = std::uniform_int_distribution<int>(0, 12)(rng);
    for (int i = 0; i < pieces; ++i) {
      if (rng() % 4 == 0) {
        s += static_cast<char>(rng() & 0xFF);  // a wholly random byte
      } else {
        s += kPieces[rng() % kPieces.size()];
      }
    }
    return s;
  };
  const auto base_http = parse_url("http://u:p@a.example:8080/b/c?q#f");
  const auto base_file = parse_url("file:///C:/dir/file");
  const auto base_opaque = parse_url("sc:opaque?q");
  const auto base_app = parse_url("ovapp://localhost/pages/chrome.html");
  // Checked before the pointers below are taken, since dereferencing an empty optional is
  // undefined.
  ASSERT_TRUE(base_http && base_file && base_opaque && base_app);
  // A null base plus one of each shape that resolution treats differently: credentials with a
  // port, a drive letter, an opaque path, and a scheme that is not special.
  const Url* bases[] = {nullptr, &*base_http, &*base_file, &*base_opaque, &*base_app};

  for (int i = 0; i < 4000; ++i) {
    const std::string input = random_input();
    const Url* base = bases[rng() % std::size(bases)];
    auto url = parse_url(input, base);
    // Refusing random input is a valid outcome; the rules below bind only what was accepted.
    if (!url) continue;
    // About a third of the accepted URLs also go through a setter with raw random text, so the
    // setters have to keep the same rules as the parser.
    if (rng() % 3 == 0) {
      const std::string value = random_input();
      switch (rng() % 3) {
        case 0:
          url->set_path(value);
          break;
        case 1:
          url->set_query(value);
          break;
        default:
          url->set_fragment(value);
          break;
      }
    }
    const std::string href = url->href();
    for (const char ch : href) {
      const auto b = static_cast<unsigned char>(ch);
      // The space is allowed because an opaque path may keep spaces, as in `sc:a  #f`; control
      // characters and bytes from 0x7F up have to be escaped or dropped.
      ASSERT_TRUE(b >= 0x20 && b < 0x7F) << Show(input) << " gave " << Show(href);
    }
    // No base is given: href() has to be absolute and stand on its own, even when the input was
    // relative.
    const auto reparsed = parse_url(href);
    ASSERT_TRUE(reparsed) << Show(input) << " gave " << Show(href);
    EXPECT_EQ(*reparsed, *url) << Show(input) << " gave " << Show(href) << ", which reads as "
                               << Show(reparsed->href());
    (void)url->origin();
    (void)form_decode(url->query.value_or(input));
  }
}

}  // namespace
}  // namespace orvane

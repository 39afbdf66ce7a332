#include <gtest/gtest.h>

#include "base/json.h"
#include "base/text.h"

namespace orvane {
namespace {

TEST(Json, StrictEquality) {
  const Json one_int = 1, one_uint = 1u, one_float = 1.0;
  const Json minus_one = -1, max_uint = 18446744073709551615u, zero_int = 0, zero_uint = 0u;
  const Json null_value = nullptr;
  struct Case {
    const Json* a;
    const Json* b;
    bool equal;
  };
  const Json nested_a = Json::parse(R"({"a":[1,{"b":2}],"c":null})");
  const Json nested_b = Json::parse(R"({"a":[1,{"b":2.0}],"c":null})");
  const Json nested_c = Json::parse(R"({"a":[1,{"b":2}]})");
  const Case cases[] = {
      {&one_int, &one_uint, true},     // both integers
      {&minus_one, &max_uint, false},  // by value, not after a wrap
      {&max_uint, &minus_one, false},
      {&zero_int, &zero_uint, true},
      {&one_int, &one_float, false},  // an integer never equals a float
      {&null_value, nullptr, false},  // a missing key differs from null
      {nullptr, nullptr, true},
      {&null_value, &null_value, true},
      {&nested_a, &nested_a, true},
      {&nested_a, &nested_b, false},  // the rule holds inside values
      {&nested_a, &nested_c, false},  // and a key missing inside counts
  };
  for (const Case& c : cases) {
    EXPECT_EQ(strict_equal(c.a, c.b), c.equal)
        << (c.a ? c.a->dump() : "absent") << " vs " << (c.b ? c.b->dump() : "absent");
  }
}

TEST(Json, CompactSortedAndScriptSafe) {
  Json v = Json::parse(R"({"z":1,"a":{"y":true,"b":null},"t":"x\u2028y\u2029z"})");
  EXPECT_EQ(to_compact(v), "{\"a\":{\"b\":null,\"y\":true},\"t\":\"x\u2028y\u2029z\",\"z\":1}");
  EXPECT_EQ(script_json(v), R"({"a":{"b":null,"y":true},"t":"x\u2028y\u2029z","z":1})");
  // Invalid UTF-8 placed in a value never throws.
  Json bad = std::string(
      "a\xff"
      "b");
  EXPECT_EQ(to_compact(bad),
            "\"a\xEF\xBF\xBD"
            "b\"");
}

TEST(Json, ParseOutsideText) {
  EXPECT_FALSE(parse_json("{\"a\":"));
  EXPECT_FALSE(parse_json(""));
  auto v = parse_json("{\"t\":\"caf\xe9\"}");  // Latin-1 byte from outside
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)["t"], "caf\xEF\xBF\xBD");
  EXPECT_EQ(parse_json("[1,2]")->size(), 2u);
  // Nothing but white space may follow the value: a NUL byte must not end the text early.
  using namespace std::string_view_literals;
  EXPECT_EQ(parse_json(" {\"a\":1} \n"), Json({{"a", 1}}));
  for (std::string_view text : {"{\"a\":1}\0garbage"sv, "{\"a\":1}\0"sv, "{\"a\":1} x"sv,
                                "\0{\"a\":1}"sv, "{\"a\":\"x\0y\"}"sv}) {
    EXPECT_FALSE(parse_json(text)) << text.size();
  }
}

TEST(Json, ParseRefusesDeepNesting) {
  auto nested = [](std::size_t depth, std::string_view open, std::string_view close,
                   std::string_view inner = "") {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += inner;
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
  };
  // Brackets inside a string, after an escaped quote too, do not nest.
  const std::string brackets_in_text = "\"" + std::string(100, '[') + "\\\"{\"";
  struct Case {
    std::string text;
    bool parses;
  };
  const Case cases[] = {
      {nested(kMaxJsonDepth, "[", "]"), true},
      {nested(kMaxJsonDepth + 1, "[", "]"), false},
      {nested(kMaxJsonDepth, "{\"a\":", "}", "1"), true},
      {nested(kMaxJsonDepth + 1, "{\"a\":", "}", "1"), false},
      {nested(60000, "[", "]"), false},
      {nested(kMaxJsonDepth, "[", "]", brackets_in_text), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_json(c.text).has_value(), c.parses) << c.text.substr(0, 80);
  }
}

TEST(Json, LoneSurrogateEscapesBecomeReplacementCharacters) {
  struct Case {
    std::string text;
    std::string out;
  };
  const Case cases[] = {
      {R"(["\ud800"])", R"(["\ufffd"])"},
      {R"(["a\uDC00b"])", R"(["a\ufffdb"])"},
      {R"(["\ud83d\ude00"])", R"(["\ud83d\ude00"])"},  // a pair stays
      {R"(["\ud83d\u0041"])", R"(["\ufffd\u0041"])"},  // a high half before another escape
      {R"(["\\ud800"])", R"(["\\ud800"])"},            // an escaped backslash, then text
      {R"(["\"\ud800"])", R"(["\"\ufffd"])"},          // after an escaped quote
      {R"({"\udc00":1})", R"({"\ufffd":1})"},          // in a key too
      {R"(["\ud800)", R"(["\ufffd)"},                  // cut short
      {R"(["\ud8)", R"(["\ud8)"},
  };
  for (const Case& c : cases) EXPECT_EQ(replace_lone_surrogates(c.text), c.out) << c.text;
  EXPECT_EQ((*parse_json(replace_lone_surrogates(R"(["x\udbff"])")))[0], "x\uFFFD");
}

TEST(Text, Utf8) {
  EXPECT_TRUE(valid_utf8("caf\xC3\xA9"));
  EXPECT_FALSE(valid_utf8("\xC3"));
  EXPECT_FALSE(valid_utf8("\xED\xA0\x80"));  // a surrogate
  EXPECT_FALSE(valid_utf8("\xC0\xAF"));      // overlong
  EXPECT_EQ(sanitize_utf8("a\xF0\x9F\x98"
                          "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(sanitize_utf8("\xFF\xFE"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Text, CutAtScalarValues) {
  struct Case {
    std::string text;
    std::size_t n;
    std::string cut;
  };
  const Case cases[] = {
      {"abcdef", 3, "abc"},
      {"ab", 5, "ab"},
      {"\xC3\xA9t\xC3\xA9", 2, "\xC3\xA9t"},         // é counts once
      {"\xF0\x9F\x98\x80x", 1, "\xF0\x9F\x98\x80"},  // an astral character counts once
      {"", 4, ""},
      {"abc", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(cut_chars(c.text, c.n), c.cut) << c.text;
}

TEST(Text, CutAtCharacterBoundariesWithinBytes) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string cut;
  };
  const Case cases[] = {
      {"abcdef", 3, "abc"},
      {"ab", 5, "ab"},
      {"a\xC3\xA9", 2, "a"},          // é does not fit in half
      {"a\xF0\x9F\x98\x80", 4, "a"},  // nor an astral character in three quarters
      {"a\xF0\x9F\x98\x80", 5, "a\xF0\x9F\x98\x80"},
      {"a\xFF\xFE"
       "b",
       3, "a\xFF\xFE"},  // invalid bytes count one each
  };
  for (const Case& c : cases) EXPECT_EQ(cut_bytes(c.text, c.max), c.cut) << c.text;
}

TEST(Text, TrimUnicodeWhiteSpace) {
  EXPECT_EQ(trim("  a b \t\n"), "a b");
  EXPECT_EQ(trim("\xC2\xA0x\xE3\x80\x80"), "x");  // no-break and ideographic spaces
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim("\xE2\x80\x8B"
                 "x"),
            "\xE2\x80\x8B"
            "x");  // zero-width space is not white space
}

}  // namespace
}  // namespace orvane

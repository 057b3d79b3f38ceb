/*
 * Feeds JSON texts to json_spirit::parse and checks its result flag, the value built and the error
 * text. Tests of refused texts mostly start with a known value in the output and require it to be
 * intact afterwards. Accepted texts are compared with values built by hand, and some go on through
 * JSON_Dump to show that what was read can be written. The depth tests build their texts from
 * max_nesting_levels, but the messages they expect spell the limit out.
 */
#include "host/json/parse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "host/json/json_dump.h"
#include "host/json/json_limits.h"
#include "tests/unit/host_json/nesting.h"

namespace {

using json_spirit::Array;
using json_spirit::Object;
using json_spirit::Value;

// `message_has` is a fragment searched for in the error: "byte" where the exact position is left
// open, "byte 7" where it matters. A fragment such as "byte 1" also matches "byte 12".
struct Bad_case {
  const char* name;
  std::string text;
  std::string message_has;
};

TEST(ParseRefuses, BadTextsWithPositionAndOutUnchanged) {
  // A text that ends too early is reported at its length: the truncated object has 7 bytes, hence
  // "byte 7". For a bad character the number is that of the byte after it: in "{}   x" the x is at
  // offset 5 and the message says 6.
  const std::vector<Bad_case> cases = {
      {"invalid UTF-8", "{\"a\": \"\xff\"}", "byte"},
      {"truncated UTF-8 sequence", "\"abc\xc3\"", "byte"},
      {"truncated object", R"({"a": 1)", "byte 7"},
      {"truncated after key", R"({"a":)", "byte 5"},
      {"truncated string", R"(["abc)", "byte"},
      {"empty", "", "byte 0"},
      {"only blanks", "   ", "byte"},
      {"trailing garbage", "{}   x", "byte 6"},
      {"two values", "[1] [2]", "byte"},
      {"two numbers", "1 2", "byte"},
      {"bare comma", ",", "byte 1"},
      {"trailing comma", "[1,]", "byte"},
      {"comment", "/* note */ {}", "byte"},
      {"single quotes", "{'a': 1}", "byte"},
      {"missing colon", R"({"a" 1})", "byte"},
      {"bare word", "nul", "byte"},
      {"number too large for a double", "[1e400]", "byte"},
      {"leading zero", "[01]", "byte"},
      {"control character in string", "[\"a\tb\"]", "byte"},
  };
  for (const Bad_case& c : cases) {
    SCOPED_TRACE(c.name);
    // A parser that built its result directly in `out` would leave part of it there, or nothing,
    // when it fails halfway.
    Value out(Object{{"kept", true}});
    std::string error;
    EXPECT_FALSE(json_spirit::parse(c.text, out, &error));
    EXPECT_NE(error.find(c.message_has), std::string::npos) << error;
    EXPECT_EQ(out, Value(Object{{"kept", true}}));
    // Works without asking for the message as well.
    EXPECT_FALSE(json_spirit::parse(c.text, out, nullptr));
  }
}

TEST(ParseRefuses, HandlerStopNamesTheReason) {
  Value out;
  std::string error;
  // The text is valid JSON grammar, but no double can hold 1e400, so the refusal comes from the
  // handler that receives the number and the message carries its reason.
  EXPECT_FALSE(json_spirit::parse("[1e400]", out, &error));
  EXPECT_NE(error.find("stopped by handler: number out of range"), std::string::npos) << error;
}

TEST(ParseDepth, LimitLevelsAndNoMore) {
  const int limit = json_spirit::max_nesting_levels;
  Value out;
  std::string error;
  EXPECT_TRUE(json_spirit::parse(json_test::nested_arrays_text(limit), out, &error)) << error;
  int levels = 0;
  // Walks down through first elements, counting arrays. The innermost array is empty, so v then
  // points to Value::null, whose type ends the loop.
  for (const Value* v = &out; v->type() == json_spirit::array_type;) {
    ++levels;
    v = v->get_array().empty() ? &Value::null : &v->get_array()[0];
  }
  EXPECT_EQ(levels, limit);

  Value kept("kept");
  EXPECT_FALSE(json_spirit::parse(json_test::nested_arrays_text(limit + 1), kept, &error));
  // The bracket that goes too deep is the 128th, at offset 127, and the message names the byte
  // after it. Both numbers are literal, so changing max_nesting_levels means changing the expected
  // messages here and below.
  EXPECT_EQ(error, "parse error at byte 128: stopped by handler: nesting deeper than 127 levels");
  EXPECT_EQ(kept, Value("kept"));

  // Objects count towards the same limit as arrays: 127 arrays are allowed, and the object inside
  // them is level 128.
  const std::string deep_object = std::string(limit, '[') + "{}" + std::string(limit, ']');
  EXPECT_FALSE(json_spirit::parse(deep_object, kept, &error));
  EXPECT_NE(error.find("nesting deeper than 127 levels"), std::string::npos) << error;
}

TEST(ParseDepth, WhatReadsWritesBack) {
  // Every document the parser takes, the dumper writes, pretty or not.
  const int limit = json_spirit::max_nesting_levels;
  // 126 arrays and one object make exactly 127 levels. The number under "k" adds none, so this is
  // the deepest text accepted with an object at its centre.
  const std::string deepest =
      std::string(limit - 1, '[') + R"({"k": 1})" + std::string(limit - 1, ']');
  for (const std::string& text : {json_test::nested_arrays_text(limit), deepest}) {
    Value out;
    std::string error;
    ASSERT_TRUE(json_spirit::parse(text, out, &error)) << error;
    EXPECT_TRUE(json_spirit::JSON_Dump(out).ok());
    EXPECT_TRUE(json_spirit::JSON_Dump(out, true).ok());
  }
}

// JSON (RFC 8259) allows only four white-space bytes, well-formed UTF-8, and
// surrogates only as escaped pairs; YAJL alone takes more.
TEST(ParseRefuses, WhatJsonDoesNotAllowWithItsByteOffset) {
  // These offsets start at 0 and name the offending byte itself. In the "caf" case the bracket and
  // quote take 0 and 1, "caf" 2 to 4, the two-byte é 5 and 6 and the space 7, so the bad sequence
  // starts at 8. With escapes the offset is that of the backslash: a valid pair fills 2 to 13, and
  // the lone surrogate after it is at 14.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[\f1]", "byte 1: form feed is not JSON white space"},
      {"[1,\v2]", "byte 3: vertical tab is not JSON white space"},
      {"\f{}", "byte 0: form feed is not JSON white space"},
      {"{}\v", "byte 2: vertical tab is not JSON white space"},
      {"{\"a\":\f1}", "byte 5: form feed is not JSON white space"},
      {"[\"\xc0\x80\"]", "byte 2: invalid UTF-8 in string"},          // overlong NUL
      {"[\"\xe0\x80\xaf\"]", "byte 2: invalid UTF-8 in string"},      // overlong "/"
      {"[\"\xed\xa0\x80\"]", "byte 2: invalid UTF-8 in string"},      // encoded U+D800
      {"[\"\xed\xbf\xbf\"]", "byte 2: invalid UTF-8 in string"},      // encoded U+DFFF
      {"[\"\xf4\x90\x80\x80\"]", "byte 2: invalid UTF-8 in string"},  // U+110000
      {"[\"\xf5\x80\x80\x80\"]", "byte 2: invalid UTF-8 in string"},  // lead byte F5
      {"[\"\x80\"]", "byte 2: invalid UTF-8 in string"},              // stray continuation
      {"[\"caf\xc3\xa9 \xed\xa0\x80\"]", "byte 8: invalid UTF-8 in string"},
      {"{\"\xc0\x80\": 1}", "byte 2: invalid UTF-8 in string"},  // in a key
      {R"(["\ud800"])", R"(byte 2: unpaired surrogate escape \ud800)"},
      {R"(["\ud800\ud800"])", R"(byte 2: unpaired surrogate escape \ud800)"},
      {R"(["\uDBFFx"])", R"(byte 2: unpaired surrogate escape \uDBFF)"},
      {R"(["\udc00"])", R"(byte 2: unpaired surrogate escape \udc00)"},
      {R"(["\ud83d\ude00\udc00"])", R"(byte 14: unpaired surrogate escape \udc00)"},
      {R"({"a\udc00": 1, "a?": 2})", R"(byte 3: unpaired surrogate escape \udc00)"},
      // An earlier error of another kind is the one reported (YAJL names the byte after it).
      {"[x, \f]", "byte 2: invalid char in json text"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(expected);
    Value out(Object{{"kept", true}});
    std::string error;
    EXPECT_FALSE(json_spirit::parse(text, out, &error));
    EXPECT_EQ(error, "parse error at " + expected);
    EXPECT_EQ(out, Value(Object{{"kept", true}}));
  }
}

TEST(ParseValues, EdgesOfWhatJsonAllows) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\"\xef\xbf\xbf\"", "\xef\xbf\xbf"},          // U+FFFF
      {R"("\uffff")", "\xef\xbf\xbf"},               // U+FFFF escaped
      {"\"\xf4\x8f\xbf\xbf\"", "\xf4\x8f\xbf\xbf"},  // U+10FFFF
      {R"("\udbff\udfff")", "\xf4\x8f\xbf\xbf"},     // U+10FFFF escaped
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},     // a surrogate pair
      {"\"\xf0\x9f\x98\x80 caf\xc3\xa9 \xe6\x97\xa5\"",
       "\xf0\x9f\x98\x80 caf\xc3\xa9 \xe6\x97\xa5"},
      {R"("\ue000\ud7ff")", "\xee\x80\x80\xed\x9f\xbf"},  // around the surrogates
      {R"("a\u0000b")", std::string("a\0b", 3)},
      {R"("\\udc00")", "\\udc00"},  // an escaped backslash
      {R"("\"\ud800\udc00")", "\"\xf0\x90\x80\x80"},
      {R"("a\fb\u000b")", "a\fb\v"},  // escaped, inside a string
      {" \t\r\n\"x\" \t\r\n", "x"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    Value out;
    std::string error;
    ASSERT_TRUE(json_spirit::parse(text, out, &error)) << error;
    EXPECT_EQ(out, Value(expected));
    // And as a key, written back and read again.
    const Value keyed(Object{{expected, 1}});
    // Which escapes the dumper chooses does not matter here; the written text only has to parse
    // back to an equal object.
    const json_spirit::JSON_Dump written(keyed);
    ASSERT_TRUE(written.ok()) << written.error();
    Value back;
    ASSERT_TRUE(json_spirit::parse(written.str(), back, &error)) << error;
    EXPECT_EQ(back, keyed);
  }
}

// `is_uint64` is checked separately because equality treats signed and unsigned integers with the
// same number as equal and would not show which form was chosen.
struct Number_case {
  std::string text;
  Value expected;
  bool is_uint64;
};

TEST(ParseNumbers, IntegersKeepEveryDigit) {
  // The cases step over each border: 2^63 - 1 is the last signed integer, 2^63 moves to the
  // unsigned form, and 2^64 becomes a real. Going through a double on the way would lose digits,
  // as 9223372036854775807 would round up to 2^63. "-0" is an integer and so has no sign to keep.
  const std::vector<Number_case> cases = {
      {"0", Value(0), false},
      {"-0", Value(0), false},
      {"-1", Value(-1), false},
      {"9223372036854775807", Value(INT64_MAX), false},
      {"-9223372036854775808", Value(INT64_MIN), false},
      {"9223372036854775808", Value(uint64_t{1} << 63), true},
      {"18446744073709551615", Value(std::numeric_limits<uint64_t>::max()), true},
      // Beyond both integer forms: a real.
      {"18446744073709551616", Value(18446744073709551616.0), false},
      {"-9223372036854775809", Value(-9223372036854775809.0), false},
  };
  for (const Number_case& c : cases) {
    SCOPED_TRACE(c.text);
    Value out;
    std::string error;
    ASSERT_TRUE(json_spirit::parse("[" + c.text + "]", out, &error)) << error;
    const Value& n = out.get_array().at(0);
    EXPECT_EQ(n.type(), c.expected.type());
    EXPECT_EQ(n.is_uint64(), c.is_uint64);
    EXPECT_EQ(n, c.expected);
  }
}

TEST(ParseNumbers, RealsAreRealsEvenWhenWhole) {
  // The two ends of the range are treated differently: 1e-400 is too small and becomes zero,
  // whereas 1e400 is refused as out of range.
  const std::vector<std::pair<std::string, double>> cases = {
      {"1.0", 1.0},
      {"0.1", 0.1},
      {"-2.5", -2.5},
      {"1e2", 100.0},
      {"1E+2", 100.0},
      {"1e308", 1e308},
      {"5e-324", std::numeric_limits<double>::denorm_min()},
      {"1.7976931348623157e308", std::numeric_limits<double>::max()},
      {"1e-400", 0.0},  // too small for a double: zero
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    Value out;
    std::string error;
    ASSERT_TRUE(json_spirit::parse(text, out, &error)) << error;
    // The kind has to be checked first, because get_real also converts integers and would return
    // 1.0 for an integer 1.
    ASSERT_EQ(out.type(), json_spirit::real_type);
    EXPECT_EQ(out.get_real(), expected);
  }
  Value negative_zero;
  ASSERT_TRUE(json_spirit::parse("-1e-400", negative_zero, nullptr));
  // -0.0 compares equal to 0.0, so only the sign bit shows that the minus survived.
  EXPECT_TRUE(std::signbit(negative_zero.get_real()));
}

TEST(ParseValues, StructureStringsAndKeys) {
  Value out;
  std::string error;
  // In a raw string the escapes reach the parser untouched, so it is the parser that decodes them.
  // The expected value below holds the decoded bytes, with the key's length given because of its
  // zero byte.
  ASSERT_TRUE(json_spirit::parse(
      R"({"b": [true, false, null], "a": {"x": "caf\u00e9 \"q\" \\ \n"}, "n\u0000ul": 1})", out,
      &error))
      << error;
  const Value expected(Object{{"b", Array{true, false, Value()}},
                              {"a", Object{{"x", "caf\xc3\xa9 \"q\" \\ \n"}}},
                              {std::string("n\0ul", 4), 1}});
  EXPECT_EQ(out, expected);
}

TEST(ParseValues, RepeatedKeyKeepsTheLast) {
  Value out;
  ASSERT_TRUE(json_spirit::parse(R"({"k": 1, "k": "two"})", out, nullptr));
  // The second value replaces the first even though its kind differs, and no error is raised.
  EXPECT_EQ(out, Value(Object{{"k", "two"}}));
}

TEST(ParseValues, TopLevelScalars) {
  const std::vector<std::pair<std::string, Value>> cases = {
      {"\"text\"", Value("text")}, {"true", Value(true)}, {"null", Value()}, {" 42 ", Value(42)}};
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    // Starting from a text matters for the "null" case: a default Value is already null and would
    // hide a parser that never wrote its result.
    Value out("before");
    ASSERT_TRUE(json_spirit::parse(text, out, nullptr));
    EXPECT_EQ(out, expected);
  }
}

}  // namespace

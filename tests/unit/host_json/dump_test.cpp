/*
 * Checks how JSON values become text, mostly through JSON_Dump and at the end through
 * yajl_gen_value on a generator the caller owns. Exact-text tables pin the output format, and the
 * round-trip tests feed dumped text back to the parser to see that value and kind survive. The
 * refusal tests cover excessive nesting and invalid UTF-8, where the dump must report an error and
 * give no partial text.
 */
#include "host/json/json_dump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "host/json/json_limits.h"
#include "host/json/parse.h"
#include "tests/unit/host_json/nesting.h"

namespace {

using json_spirit::Array;
using json_spirit::JSON_Dump;
using json_spirit::Object;
using json_spirit::Value;

// Dumps in compact form and checks success on the way. The checks do not stop the test, so on
// failure the caller still gets whatever str() holds. Comparing str() with c_str() also shows that
// the text has no embedded NUL, since the C string would end there.
std::string dump(const Value& v) {
  const JSON_Dump d(v);
  EXPECT_TRUE(d.ok());
  EXPECT_EQ(d.str(), d.c_str());
  return d.str();
}

struct Text_case {
  const char* name;
  Value value;
  std::string text;
};

// These strings are the format other tests and readers rely on. A whole real prints its point,
// because "1" would read back as an integer, while "1e+308" is already a real by its exponent.
// JSON has no NaN or infinity, so those become null and do not survive a round trip.
TEST(DumpText, ExactOutput) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Text_case> cases = {
      {"whole real keeps a point", Value(1.0), "1.0"},
      {"negative zero", Value(-0.0), "-0.0"},
      {"seventeen digits", Value(0.1), "0.10000000000000001"},
      {"exponent needs no point", Value(1e308), "1e+308"},
      {"int64 min", Value(INT64_MIN), "-9223372036854775808"},
      {"uint64 max", Value(std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
      {"NaN and infinities", Value(Array{std::nan(""), inf, -inf}), "[null,null,null]"},
      {"keys in order", Value(Object{{"b", 1}, {"a", Array{}}}), R"({"a":[],"b":1})"},
      {"escapes", Value("q\" b\\ nl\n tab\t \x01"), R"("q\" b\\ nl\n tab\t \u0001")"},
      {"secret text is a plain string", Value(secure_string("hunter2")), R"("hunter2")"},
      {"scalars", Value(Array{true, false, Value(), "x", -3}), R"([true,false,null,"x",-3])"},
  };
  for (const Text_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dump(c.value), c.text);
  }
}

// Dumping drops the secret kind: the parser can only produce a plain string. The last check shows
// that Value equality tells the two kinds apart even when their characters are equal.
TEST(DumpText, SecretReadsBackAsPlainText) {
  const Value secret(secure_string("hunter2"));
  Value back;
  ASSERT_TRUE(json_spirit::parse(dump(secret), back, nullptr));
  EXPECT_EQ(back, Value("hunter2"));
  EXPECT_NE(back, secret);
}

TEST(DumpRoundTrip, EdgeNumbersKeepValueAndKind) {
  const std::vector<Value> numbers = {
      Value(INT64_MIN),
      Value(INT64_MAX),
      Value(std::numeric_limits<uint64_t>::max()),
      Value(0),
      Value(-1),
      Value(0.1),
      Value(1e308),
      Value(std::numeric_limits<double>::denorm_min()),
      Value(std::numeric_limits<double>::max()),
      Value(std::numeric_limits<double>::lowest()),
      Value(1.0),
      Value(-0.0),
      Value(123456789.125),
      Value(1.0 / 3),
  };
  for (const Value& n : numbers) {
    const std::string text = dump(n);
    SCOPED_TRACE(text);
    Value back;
    std::string error;
    ASSERT_TRUE(json_spirit::parse(text, back, &error)) << error;
    EXPECT_EQ(back.type(), n.type());
    // The type alone does not separate signed from unsigned integers, so the largest uint64 needs
    // this check to show that it did not come back as another kind of number.
    EXPECT_EQ(back.is_uint64(), n.is_uint64());
    EXPECT_EQ(back, n);
    // Equality cannot see a lost minus sign, because -0.0 == 0.0 is true for doubles.
    if (n.type() == json_spirit::real_type) {
      EXPECT_EQ(std::signbit(back.get_real()), std::signbit(n.get_real()));
    }
  }
}

TEST(DumpRoundTrip, PrettyTextReadsBackTheSame) {
  const Value v(Object{{"list", Array{1, 2.5, "x", Object{{"k", Value()}}}}, {"flag", true}});
  const JSON_Dump pretty(v, true);
  ASSERT_TRUE(pretty.ok());
  EXPECT_NE(pretty.str().find('\n'), std::string::npos);
  Value back;
  ASSERT_TRUE(json_spirit::parse(pretty.str(), back, nullptr));
  EXPECT_EQ(back, v);
}

// An empty container is written as one token, also when nested, while a filled one puts each
// member on its own line, two spaces deeper per level. Pretty text ends with a newline; compact
// text has none.
TEST(DumpText, PrettyEmptyContainersStayWhole) {
  const Value v(Object{{"a", Array{}}, {"b", Object{}}, {"c", Array{Array{}, Object{}}}, {"d", 1}});
  EXPECT_EQ(JSON_Dump(v, true).str(),
            "{\n"
            "  \"a\": [],\n"
            "  \"b\": {},\n"
            "  \"c\": [\n"
            "    [],\n"
            "    {}\n"
            "  ],\n"
            "  \"d\": 1\n"
            "}\n");
  EXPECT_EQ(JSON_Dump(Value(Array{}), true).str(), "[]\n");
  EXPECT_EQ(JSON_Dump(Value(Object{}), true).str(), "{}\n");
  EXPECT_EQ(dump(v), R"({"a":[],"b":{},"c":[[],{}],"d":1})");
}

TEST(DumpRefuses, DeeperThanTheParserLimitSayingTheLimit) {
  const int limit = json_spirit::max_nesting_levels;
  // The innermost container empty (written as one token, still a level) or not.
  Value empty_innermost;
  // Parsing the text also proves that the parser accepts exactly this depth, so both sides share
  // one limit.
  ASSERT_TRUE(json_spirit::parse(json_test::nested_arrays_text(limit), empty_innermost, nullptr));
  Value member_innermost = json_test::nested_objects(limit);
  Value* inner = &member_innermost;
  // Walks down the first member of each object until it reaches the empty innermost one.
  while (!inner->get_obj().empty())
    inner = &inner->get_obj().begin()->second;
  // A scalar member makes the innermost object non-empty without adding a level, so the depth
  // stays at the limit.
  inner->to_object()["last"] = 1;

  for (bool pretty : {false, true}) {
    SCOPED_TRACE(pretty);
    for (const Value& fits : {empty_innermost, member_innermost}) {
      const JSON_Dump d(fits, pretty);
      EXPECT_TRUE(d.ok()) << d.error();
      EXPECT_EQ(d.error(), "");
    }
    // One array around a value that just fits puts it one level over the limit. The expected
    // message spells out 127, so it has to change together with the constant.
    for (const Value& too_deep : {Value(Array{empty_innermost}), Value(Array{member_innermost})}) {
      const JSON_Dump d(too_deep, pretty);
      EXPECT_FALSE(d.ok());
      EXPECT_EQ(d.error(), "nesting deeper than 127 levels");
      EXPECT_EQ(d.str(), "");
      EXPECT_STREQ(d.c_str(), "");
    }
  }
}

TEST(DumpRefuses, InvalidUtf8) {
  // Malformed bytes, overlong forms, encoded surrogates, beyond U+10FFFF.
  const std::vector<std::string> bad = {"\xff",
                                        "\xc3(",
                                        "\xc0\x80",
                                        "\xe0\x80\xaf",
                                        "\xed\xa0\x80",
                                        "\xf4\x90\x80\x80",
                                        "\xf5\x80\x80\x80"};
  for (const std::string& text : bad) {
    // The same bytes are tried as a string, a key, a secret and a later array element. In the last
    // case output has already begun when the bad text is met, yet str() must still be empty. Among
    // the samples, ED A0 80 would decode to U+D800 and F4 90 80 80 to U+110000.
    for (const Value& v : {Value(text), Value(Object{{text, 1}}),
                           Value(secure_string(text.c_str())), Value(Array{1, text})}) {
      const JSON_Dump d(v);
      EXPECT_FALSE(d.ok()) << d.str();
      EXPECT_EQ(d.error(), "a string or key is not valid UTF-8");
      EXPECT_EQ(d.str(), "");
    }
  }
}

// The caller opens and closes the array, and the two values land in it as elements, with the comma
// supplied by the generator's own state. The buffer belongs to the generator, so its bytes are
// copied into a string before yajl_gen_free.
TEST(DumpGen, WritesIntoACallersGenerator) {
  yajl_gen gen = yajl_gen_alloc(nullptr);
  ASSERT_NE(gen, nullptr);
  ASSERT_EQ(yajl_gen_array_open(gen), yajl_gen_status_ok);
  EXPECT_EQ(yajl_gen_value(gen, Value(Object{{"a", 1}})), yajl_gen_status_ok);
  EXPECT_EQ(yajl_gen_value(gen, Value(2.0)), yajl_gen_status_ok);
  ASSERT_EQ(yajl_gen_array_close(gen), yajl_gen_status_ok);
  const unsigned char* buf = nullptr;
  size_t len = 0;
  ASSERT_EQ(yajl_gen_get_buf(gen, &buf, &len), yajl_gen_status_ok);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf), len), R"([{"a":1},2.0])");
  yajl_gen_free(gen);
}

}  // namespace

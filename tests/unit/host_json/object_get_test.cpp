/*
 * Checks the object_get family on json_spirit objects: reads into a typed target, lookups that
 * return a pointer to the stored member, and readers that throw. Kind and range cases are tables
 * run by check_cases, which looks at both the returned flag and the target. Pointer tests compare
 * addresses, so a reader that handed out a copy would fail them. Tests of the throwing readers
 * compare the whole message, so any extra text in it, such as the stored value, is an error.
 */
#include "host/json/object_get.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using json_spirit::Array;
using json_spirit::Object;
using json_spirit::Value;

constexpr uint64_t max_u64 = std::numeric_limits<uint64_t>::max();
// Shifting an int64_t keeps the result in range: 2147483648 is one more than a 32-bit int can
// hold.
constexpr int64_t two_31 = int64_t{1} << 31;

// A missing expected value means the read must be refused.
template <typename T>
struct Get_case {
  const char* name;
  Value stored;
  std::optional<T> expected;
};

// nullopt converts to an empty std::optional of any type, so this one name serves the tables of
// every target type.
constexpr std::nullopt_t refused = std::nullopt;

// Reads "k" into a target that starts as `sentinel`: a refused read must leave
// the target exactly as it was.
template <typename T>
void check_cases(const std::vector<Get_case<T>>& cases, const T& sentinel) {
  for (const Get_case<T>& c : cases) {
    SCOPED_TRACE(c.name);
    const Object obj{{"k", c.stored}};
    T out = sentinel;
    EXPECT_EQ(json_spirit::object_get(obj, "k", out), c.expected.has_value());
    // value_or covers both outcomes: the expected value after a successful read, the sentinel
    // after a refused one. The sentinel must differ from the values a table expects, or a read
    // that returns true without writing would pass.
    EXPECT_EQ(out, c.expected.value_or(sentinel));
  }
}

// A stored integer is judged by its number, not by the form it is held in: 5U fits an int, while
// 2147483648 and -2147483649 lie just outside. A real is refused even when whole, as 1.0 is, and
// digits in a text are not converted.
TEST(ObjectGetRange, Int) {
  check_cases<int>({{"max", Value(two_31 - 1), INT32_MAX},
                    {"min", Value(-two_31), INT32_MIN},
                    {"2^31", Value(two_31), refused},
                    {"below min", Value(-two_31 - 1), refused},
                    {"small unsigned", Value(5U), 5},
                    {"large unsigned", Value(max_u64), refused},
                    {"real", Value(1.0), refused},
                    {"text digits", Value("1"), refused},
                    {"bool", Value(true), refused}},
                   42);
}

// Plain narrowing would turn -1 into 4294967295 and 2^32 into 0, both believable numbers, so these
// reads have to fail instead of wrapping.
TEST(ObjectGetRange, Unsigned) {
  check_cases<unsigned>({{"-1", Value(-1), refused},
                         {"max", Value(int64_t{UINT32_MAX}), UINT32_MAX},
                         {"2^32", Value(int64_t{1} << 32), refused},
                         {"zero", Value(0), 0U}},
                        42U);
}

TEST(ObjectGetRange, SixtyFourBit) {
  // The largest uint64 has no signed counterpart, but INT64_MAX held in unsigned form does and
  // must be read unchanged.
  check_cases<long long>({{"max uint64", Value(max_u64), refused},
                          {"int64 max held unsigned", Value(uint64_t{INT64_MAX}), INT64_MAX},
                          {"int64 min", Value(INT64_MIN), INT64_MIN}},
                         42LL);
  check_cases<unsigned long long>({{"-1", Value(-1), refused},
                                   {"max", Value(max_u64), max_u64},
                                   {"int64 max", Value(INT64_MAX), uint64_t{INT64_MAX}}},
                                  42ULL);
  // long and long long are distinct types even where both have 64 bits, so each needs its own run.
  // The unsigned long table expects the largest uint64 back and so relies on that type having 64
  // bits.
  check_cases<long>({{"max uint64", Value(max_u64), refused}, {"-1", Value(-1), -1L}}, 42L);
  check_cases<unsigned long>({{"-1", Value(-1), refused}, {"max", Value(max_u64), max_u64}}, 42UL);
}

TEST(ObjectGetKinds, Double) {
  // Integers widen to a real, though a real never reads as an integer. The largest uint64 has no
  // exact double; both the conversion and the literal round to 2^64, so they compare equal.
  check_cases<double>({{"real", Value(2.5), 2.5},
                       {"integer", Value(3), 3.0},
                       {"unsigned integer", Value(max_u64), 18446744073709551615.0},
                       {"text", Value("2.5"), refused},
                       {"null", Value(), refused}},
                      -1.0);
}

TEST(ObjectGetKinds, Text) {
  // Secure text must not slip into a plain std::string, so this read is refused although both
  // kinds hold characters.
  check_cases<std::string>({{"text", Value("abc"), "abc"},
                            {"secure text", Value(secure_string("pw")), refused},
                            {"number", Value(1), refused}},
                           "unchanged");
  // A secret target takes either form of text.
  check_cases<secure_string>({{"secure text", Value(secure_string("pw")), "pw"},
                              {"text", Value("abc"), "abc"},
                              {"number", Value(1), refused}},
                             "unchanged");
}

TEST(ObjectGetKinds, BoolAndContainers) {
  // With false as sentinel, a reader that turned the integer 1 into true would change the target
  // and be noticed.
  check_cases<bool>({{"true", Value(true), true}, {"integer 1", Value(1), refused}}, false);
  check_cases<Object>(
      {{"object", Value(Object{{"a", 1}}), Object{{"a", 1}}}, {"array", Value(Array{}), refused}},
      Object{{"sentinel", true}});
  check_cases<Array>(
      {{"array", Value(Array{1, "x"}), Array{1, "x"}}, {"object", Value(Object{}), refused}},
      Array{"sentinel"});
  // A Value target accepts every kind. For a stored null the read returns true and the target
  // becomes null, which differs from a missing key, where it returns false and the target keeps
  // its content.
  check_cases<Value>(
      {{"any kind", Value(Array{1}), Value(Array{1})}, {"null is a value too", Value(), Value()}},
      Value("sentinel"));
}

TEST(ObjectGet, MissingKeyLeavesTargetAlone) {
  const Object obj{{"other", 1}};
  int i = 9;
  Value v("kept");
  EXPECT_FALSE(json_spirit::object_get(obj, "k", i));
  EXPECT_FALSE(json_spirit::object_get(obj, "k", v));
  EXPECT_EQ(i, 9);
  EXPECT_EQ(v, Value("kept"));
  EXPECT_EQ(json_spirit::object_get_value(obj, "k"), nullptr);
}

// The first read sets t to 1700000000; the two refused reads after it must leave that number in
// place, which the last line checks. "big" is an integer but too large for int64_t, and "real" is
// not an integer at all.
TEST(ObjectGet, TimeStampIsAnInt64) {
  const Object obj{{"t", 1700000000}, {"big", max_u64}, {"real", 1.5}};
  int64_t t = 0;
  EXPECT_TRUE(json_spirit::object_get_time_t(obj, "t", t));
  EXPECT_EQ(t, 1700000000);
  EXPECT_FALSE(json_spirit::object_get_time_t(obj, "big", t));
  EXPECT_FALSE(json_spirit::object_get_time_t(obj, "real", t));
  EXPECT_EQ(t, 1700000000);
}

TEST(ObjectGetPointer, AddressesTheStoredMember) {
  Object obj{{"s", "text"}, {"a", Array{1}}, {"o", Object{}}, {"n", 1}};
  // The const reference makes the calls use the const forms, while obj itself still allows
  // operator[] to fetch the addresses to compare with. Each key used with operator[] exists, so
  // nothing is inserted.
  const Object& const_obj = obj;

  EXPECT_EQ(json_spirit::object_get_str(const_obj, "s"), &obj["s"].get_str());
  EXPECT_EQ(json_spirit::object_get_array(const_obj, "a"), &obj["a"].get_array());
  EXPECT_EQ(json_spirit::object_get_object(const_obj, "o"), &obj["o"].get_obj());
  EXPECT_EQ(json_spirit::object_get_value(const_obj, "n"), &obj["n"]);

  // A member of the wrong kind and a missing key both give nullptr, so a caller who needs to tell
  // them apart has to look up the value itself.
  EXPECT_EQ(json_spirit::object_get_str(const_obj, "n"), nullptr);
  EXPECT_EQ(json_spirit::object_get_array(const_obj, "o"), nullptr);
  EXPECT_EQ(json_spirit::object_get_object(const_obj, "a"), nullptr);
  EXPECT_EQ(json_spirit::object_get_str(const_obj, "missing"), nullptr);
}

TEST(ObjectGetPointer, MutableFormsChangeTheObject) {
  Object obj{{"s", "text"}, {"a", Array{}}, {"o", Object{}}, {"n", 1}};
  // The returned pointers are used without a null check, so each key must be present with the kind
  // asked for. Through object_get_value even the kind can change: "n" goes from an integer to a
  // text.
  json_spirit::object_get_str(obj, "s")->append("!");
  json_spirit::object_get_array(obj, "a")->push_back(1);
  (*json_spirit::object_get_object(obj, "o"))["x"] = 2;
  *json_spirit::object_get_value(obj, "n") = "replaced";
  EXPECT_EQ(
      Value(obj),
      Value(Object{{"s", "text!"}, {"a", Array{1}}, {"o", Object{{"x", 2}}}, {"n", "replaced"}}));
}

// One read that must throw: `get` calls a single reader and drops its result, and `message` is the
// complete text expected, not a fragment.
struct Throw_case {
  const char* name;
  std::function<void(const Object&)> get;
  std::string message;
};

TEST(ObjectGetOrThrow, MessageNamesKeyAndKindNeverTheValue) {
  // The members give each way to fail: an absent key, a wrong kind and a number out of range.
  // "real" fails on kind, while "huge" and "size" are integers and fail on range only. The text
  // "hunter2" is in no expected message.
  const Object obj{
      {"secret", "hunter2"}, {"flag", "hunter2"}, {"size", -1}, {"huge", max_u64}, {"real", 1.5}};
  const std::vector<Throw_case> cases = {
      {"missing text", [](const Object& o) { json_spirit::object_get_str_or_throw(o, "name"); },
       "key \"name\" is missing"},
      {"integer as text", [](const Object& o) { json_spirit::object_get_str_or_throw(o, "size"); },
       "key \"size\" is not a string"},
      {"text as bool", [](const Object& o) { json_spirit::object_get_bool_or_throw(o, "flag"); },
       "key \"flag\" is not a bool"},
      {"text as array",
       [](const Object& o) { json_spirit::object_get_array_or_throw(o, "secret"); },
       "key \"secret\" is not an array"},
      {"text as object",
       [](const Object& o) { json_spirit::object_get_object_or_throw(o, "secret"); },
       "key \"secret\" is not an object"},
      {"missing value", [](const Object& o) { json_spirit::object_get_value_or_throw(o, "x"); },
       "key \"x\" is missing"},
      {"text as int64",
       [](const Object& o) { json_spirit::object_get_int64_or_throw(o, "secret"); },
       "key \"secret\" is not an integer"},
      {"real as int64", [](const Object& o) { json_spirit::object_get_int64_or_throw(o, "real"); },
       "key \"real\" is not an integer"},
      {"huge as int64", [](const Object& o) { json_spirit::object_get_int64_or_throw(o, "huge"); },
       "key \"huge\" is out of range for int64"},
      {"negative as uint64",
       [](const Object& o) { json_spirit::object_get_uint64_or_throw(o, "size"); },
       "key \"size\" is out of range for uint64"},
  };
  for (const Throw_case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.get(obj);
      // Reached only when the reader returned without throwing. ADD_FAILURE records that and lets
      // the remaining cases run.
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(ObjectGetOrThrow, ReturnsTheMember) {
  const Object obj{{"s", "x"},      {"b", true}, {"a", Array{1}},
                   {"o", Object{}}, {"i", -5},   {"u", max_u64}};
  // The object is const, so at() is used for the comparison. Equal addresses show that text,
  // containers and values come back as references into the object, which are valid only while the
  // member exists.
  EXPECT_EQ(&json_spirit::object_get_str_or_throw(obj, "s"), &obj.at("s").get_str());
  EXPECT_TRUE(json_spirit::object_get_bool_or_throw(obj, "b"));
  EXPECT_EQ(&json_spirit::object_get_array_or_throw(obj, "a"), &obj.at("a").get_array());
  EXPECT_EQ(&json_spirit::object_get_object_or_throw(obj, "o"), &obj.at("o").get_obj());
  EXPECT_EQ(&json_spirit::object_get_value_or_throw(obj, "i"), &obj.at("i"));
  EXPECT_EQ(json_spirit::object_get_int64_or_throw(obj, "i"), -5);
  EXPECT_EQ(json_spirit::object_get_uint64_or_throw(obj, "u"), max_u64);
}

}  // namespace

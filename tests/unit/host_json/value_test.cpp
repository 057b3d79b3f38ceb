/*
 * Checks json_spirit::Value on its own: the kind each constructor gives, equality, copying and
 * moving, the getters, and the calls that turn a value into an object or array in place. Which
 * constructors exist is settled at compile time by static assertions, the rest at run time,
 * largely from tables. Getters are tested from both sides: they convert a number that fits, and
 * otherwise throw a message that names the kinds or the range but leaves out the stored content.
 */
#include "host/json/value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using json_spirit::Array;
using json_spirit::Object;
using json_spirit::Value;
using json_spirit::Value_type;

// A pointer of another type must not quietly become a bool.
static_assert(!std::is_constructible_v<Value, int*>);
static_assert(!std::is_constructible_v<Value, const void*>);
// char* is the exception among pointers to non-const data, since it is taken as text.
static_assert(std::is_constructible_v<Value, char*>);
// A std::vector moves its elements when it grows only if their move cannot throw; otherwise it
// copies them, and here each copy would be a deep one.
static_assert(std::is_nothrow_move_constructible_v<Value>);

struct Kind_case {
  const char* name;
  Value value;
  Value_type type;
  bool is_uint64;
};

TEST(ValueKinds, EachConstructorGivesItsKind) {
  char buffer[] = "mutable";
  // A null C string gives a null value instead of being read as text. Signed and unsigned integers
  // share int_type, and is_uint64 follows the argument's type, not its size: 1U sets it although 1
  // would fit an int.
  const std::vector<Kind_case> cases = {
      {"default", Value(), json_spirit::null_type, false},
      {"nullptr", Value(nullptr), json_spirit::null_type, false},
      {"null C string", Value(static_cast<const char*>(nullptr)), json_spirit::null_type, false},
      {"string literal", Value("text"), json_spirit::str_type, false},
      {"char buffer", Value(buffer), json_spirit::str_type, false},
      {"std::string", Value(std::string("text")), json_spirit::str_type, false},
      {"secure_string", Value(secure_string("secret")), json_spirit::secure_str_type, false},
      {"object", Value(Object{}), json_spirit::obj_type, false},
      {"array", Value(Array{}), json_spirit::array_type, false},
      {"bool", Value(false), json_spirit::bool_type, false},
      {"int", Value(-1), json_spirit::int_type, false},
      {"long", Value(-1L), json_spirit::int_type, false},
      {"long long", Value(-1LL), json_spirit::int_type, false},
      {"unsigned", Value(1U), json_spirit::int_type, true},
      {"unsigned long", Value(1UL), json_spirit::int_type, true},
      {"unsigned long long", Value(1ULL), json_spirit::int_type, true},
      {"double", Value(1.0), json_spirit::real_type, false},
  };
  for (const Kind_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value.type(), c.type);
    EXPECT_EQ(c.value.is_uint64(), c.is_uint64);
    EXPECT_EQ(c.value.is_null(), c.type == json_spirit::null_type);
  }
}

TEST(ValueKinds, SharedNullIsNull) {
  EXPECT_TRUE(Value::null.is_null());
}

struct Equality_case {
  const char* name;
  Value a;
  Value b;
  bool equal;
};

TEST(ValueEquality, ComparesKindAndContent) {
  // Read as 64 bits, the largest uint64 and -1 have the same pattern, so comparing raw bits would
  // call them equal. Both orders are in the table because the unsigned number can be on either
  // side.
  const uint64_t max_u = std::numeric_limits<uint64_t>::max();
  const std::vector<Equality_case> cases = {
      {"signed and unsigned same number", Value(5), Value(5U), true},
      {"unsigned and signed same number", Value(5ULL), Value(5LL), true},
      {"max uint64 and -1", Value(max_u), Value(-1), false},
      {"-1 and max uint64", Value(-1), Value(max_u), false},
      {"integer and real", Value(1), Value(1.0), false},
      {"secure and plain text", Value(secure_string("pw")), Value("pw"), false},
      {"secure texts", Value(secure_string("pw")), Value(secure_string("pw")), true},
      {"null and null", Value(), Value(), true},
      {"null and false", Value(), Value(false), false},
      {"empty object and empty array", Value(Object{}), Value(Array{}), false},
      {"nested equal", Value(Object{{"a", Array{1, "x"}}}), Value(Object{{"a", Array{1U, "x"}}}),
       true},
      {"nested differing", Value(Object{{"a", Array{1, "x"}}}), Value(Object{{"a", Array{1, "y"}}}),
       false},
      {"different keys", Value(Object{{"a", 1}}), Value(Object{{"b", 1}}), false},
  };
  for (const Equality_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a == c.b, c.equal);
    // operator!= is tested as well, so that the two operators cannot drift apart.
    EXPECT_EQ(c.a != c.b, !c.equal);
  }
}

TEST(ValueCopy, CopyIsDeep) {
  Value original(Object{{"list", Array{1, 2}}});
  Value copy = original;
  // The change is made one level down, inside the list, because a copy that shared its nested
  // containers would pass a test of the top level alone.
  copy.get_obj()["list"].get_array().push_back(3);
  copy.get_obj()["extra"] = true;
  EXPECT_EQ(original, Value(Object{{"list", Array{1, 2}}}));
  EXPECT_EQ(copy.get_obj().size(), 2U);
}

// The standard promises only an unspecified valid state for most moved-from library types. Value
// promises more: the source is null after both move construction and move assignment.
TEST(ValueCopy, MoveLeavesSourceNull) {
  Value source(Array{1, 2});
  Value target(std::move(source));
  EXPECT_TRUE(source.is_null());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(target, Value(Array{1, 2}));

  Value assigned;
  Value other(Object{{"a", 1}});
  assigned = std::move(other);
  EXPECT_TRUE(other.is_null());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(assigned.type(), json_spirit::obj_type);
}

TEST(ValueCopy, AssignFromOwnMember) {
  Value copied(Object{{"inner", Object{{"x", 1}}}});
  // The right side refers to a member inside the very value being overwritten. Assignment has to
  // secure the new content before it destroys the old, or it would read from a freed object; the
  // move below has the same problem.
  copied = copied.get_obj().at("inner");
  EXPECT_EQ(copied, Value(Object{{"x", 1}}));

  Value moved(Array{Array{"deep"}, 2});
  moved = std::move(moved.get_array()[0]);
  EXPECT_EQ(moved, Value(Array{"deep"}));
}

// A getter applied to a value; the call throws or returns normally.
struct Throw_case {
  const char* name;
  Value value;
  std::function<void(const Value&)> get;
  std::vector<std::string> message_has;
};

TEST(ValueGetters, WrongKindOrRangeThrowsWithoutTheValue) {
  // The secret text serves as stored value in most wrong-kind cases and as a key in the object
  // case, so a message that printed either would be caught. Plain and secure text refuse each
  // other's getter in both directions.
  const std::vector<Throw_case> cases = {
      {"secure text as text",
       Value(secure_string("hunter2")),
       [](const Value& v) { v.get_str(); },
       {"expected string", "secure string"}},
      {"text as secure text",
       Value("hunter2"),
       [](const Value& v) { v.get_secure_str(); },
       {"expected secure string", "found string"}},
      {"text as bool",
       Value("hunter2"),
       [](const Value& v) { v.get_bool(); },
       {"expected bool", "found string"}},
      {"text as object",
       Value("hunter2"),
       [](const Value& v) { v.get_obj(); },
       {"expected object"}},
      {"object as array",
       Value(Object{{"hunter2", 1}}),
       [](const Value& v) { v.get_array(); },
       {"expected array", "found object"}},
      {"real as integer",
       Value(2.5),
       [](const Value& v) { v.get_int64(); },
       {"expected integer", "found real"}},
      {"text as real",
       Value("hunter2"),
       [](const Value& v) { v.get_real(); },
       {"expected real", "found string"}},
      {"2^31 as int", Value(int64_t{1} << 31), [](const Value& v) { v.get_int(); }, {"int"}},
      {"below int", Value(-(int64_t{1} << 31) - 1), [](const Value& v) { v.get_int(); }, {"int"}},
      {"max uint64 as int64",
       Value(std::numeric_limits<uint64_t>::max()),
       [](const Value& v) { v.get_int64(); },
       {"int64"}},
      {"-1 as uint64", Value(-1), [](const Value& v) { v.get_uint64(); }, {"uint64"}},
  };
  for (const Throw_case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.get(c.value);
      // Runs only if the getter did not throw; the failure is noted and the loop goes on.
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      const std::string what = e.what();
      for (const std::string& part : c.message_has)
        EXPECT_NE(what.find(part), std::string::npos) << what;
      // This holds for every case, whatever fragments it lists: no message may repeat the stored
      // text.
      EXPECT_EQ(what.find("hunter2"), std::string::npos) << what;
    }
  }
}

TEST(ValueGetters, NumbersConvertWhenTheyFit) {
  EXPECT_EQ(Value(std::numeric_limits<int>::min()).get_int(), std::numeric_limits<int>::min());
  // What counts is whether the number fits, not the form it is held in: an unsigned 7 reads as
  // int, and INT64_MAX reads as int64 or uint64 from either form.
  EXPECT_EQ(Value(7U).get_int(), 7);
  EXPECT_EQ(Value(uint64_t{INT64_MAX}).get_int64(), INT64_MAX);
  EXPECT_EQ(Value(INT64_MAX).get_uint64(), uint64_t{INT64_MAX});
  EXPECT_EQ(Value(std::numeric_limits<uint64_t>::max()).get_uint64(),
            std::numeric_limits<uint64_t>::max());
  // Integers convert to a real, but not the other way round: get_int64 on 2.5 throws.
  EXPECT_DOUBLE_EQ(Value(3).get_real(), 3.0);
  EXPECT_DOUBLE_EQ(Value(3U).get_real(), 3.0);
}

TEST(ValueReshape, ToObjectKeepsAnObjectAndReplacesTheRest) {
  Value obj(Object{{"a", 1}});
  // to_object returns a reference to the object inside the value, so writing through it changes
  // the value. An object keeps its members; any other kind, like the text below, is replaced by an
  // empty object.
  obj.to_object()["b"] = 2;
  EXPECT_EQ(obj, Value(Object{{"a", 1}, {"b", 2}}));

  Value text("x");
  EXPECT_TRUE(text.to_object().empty());
  EXPECT_EQ(text.type(), json_spirit::obj_type);
}

TEST(ValueReshape, ToArrayKeepsAnArrayToNewArrayDoesNot) {
  Value kept(Array{1});
  kept.to_array().push_back(2);
  EXPECT_EQ(kept, Value(Array{1, 2}));

  Value fresh(Array{1});
  // to_new_array drops the old elements even when the value is already an array, whereas to_array
  // discards content only if the value has another kind.
  EXPECT_TRUE(fresh.to_new_array().empty());

  Value from_object(Object{{"a", 1}});
  EXPECT_TRUE(from_object.to_array().empty());
  EXPECT_EQ(from_object.type(), json_spirit::array_type);
}

}  // namespace

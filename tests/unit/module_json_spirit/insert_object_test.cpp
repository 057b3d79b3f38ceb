#include "module/json_spirit/object_inserter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "host/json/value.h"
#include "host/task_base.h"
#include "insert_json_text.h"

namespace {

using insert_views_test::same_json;
using json_spirit::Array;
using json_spirit::insert;
using json_spirit::Object;
using json_spirit::Object_Inserter;
using json_spirit::Value;

template <typename T>
concept Insertable = requires(Object& o, T&& v) {
  insert(o)("k", std::forward<T>(v));
};

// A pointer that is not a text must be refused at compile time, not stored as a bool.
static_assert(!Insertable<int*>);
static_assert(!Insertable<const void*>);
static_assert(!Insertable<decltype(std::declval<int* const&>() | json_spirit::skip_if(false))>);
static_assert(Insertable<const char*>);
static_assert(std::is_same_v<decltype(insert(std::declval<Object&>())("k", 1)), Object_Inserter&&>);

struct Kind_case {
  const char* name;
  // Writes the member "m" through a chained insertion.
  std::function<void(Object&)> write;
  Value expected;
};

TEST(InsertObject, EachValueKindBecomesItsMember) {
  const std::string text = "zorvil";
  const bool yes = true;
  const int count = -7;
  long big = -(1L << 40);
  const std::vector<Kind_case> cases = {
      {"text literal", [](Object& o) { insert(o)("m", "zorvil"); }, Value(std::string("zorvil"))},
      {"empty text literal", [](Object& o) { insert(o)("m", ""); }, Value(std::string())},
      {"char buffer",
       [](Object& o) {
         char buffer[] = "buf";
         insert(o)("m", buffer);
       },
       Value(std::string("buf"))},
      {"std::string lvalue", [&](Object& o) { insert(o)("m", text); }, Value(text)},
      {"std::string rvalue", [](Object& o) { insert(o)("m", std::string("r")); },
       Value(std::string("r"))},
      {"bool lvalue", [&](Object& o) { insert(o)("m", yes); }, Value(true)},
      {"bool rvalue false", [](Object& o) { insert(o)("m", false); }, Value(false)},
      {"int lvalue", [&](Object& o) { insert(o)("m", count); }, Value(-7)},
      {"int zero", [](Object& o) { insert(o)("m", 0); }, Value(0)},
      {"Task_Base::Error", [](Object& o) { insert(o)("m", Task_Base::CODE_FAILED_RETRY); },
       Value(2)},
      {"Task_Base::Error success", [](Object& o) { insert(o)("m", Task_Base::CODE_SUCCESS); },
       Value(0)},
      {"long lvalue", [&](Object& o) { insert(o)("m", big); }, Value(-(1L << 40))},
      {"unsigned 64", [](Object& o) { insert(o)("m", std::numeric_limits<uint64_t>::max()); },
       Value(std::numeric_limits<uint64_t>::max())},
      {"unsigned long", [](Object& o) { insert(o)("m", 5UL); }, Value(5UL)},
      {"double", [](Object& o) { insert(o)("m", 0.25); }, Value(0.25)},
      {"double whole", [](Object& o) { insert(o)("m", 3.0); }, Value(3.0)},
      {"Object",
       [](Object& o) {
         insert(o)("m", Object{{"a", Value(1)}});
       },
       Value(Object{{"a", Value(1)}})},
      {"Array",
       [](Object& o) {
         insert(o)("m", Array{Value(1), Value("x")});
       },
       Value(Array{Value(1), Value("x")})},
      {"Value rvalue", [](Object& o) { insert(o)("m", Value("v")); }, Value(std::string("v"))},
      {"null Value", [](Object& o) { insert(o)("m", Value()); }, Value()},
  };
  for (const Kind_case& c : cases) {
    SCOPED_TRACE(c.name);
    Object o;
    c.write(o);
    ASSERT_EQ(o.size(), 1U);
    ASSERT_EQ(o.count("m"), 1U);
    const Value& got = o.at("m");
    // Value's equality treats signed and unsigned numbers alike; writers rely on the kind.
    EXPECT_EQ(got.type(), c.expected.type());
    EXPECT_EQ(got.is_uint64(), c.expected.is_uint64());
    EXPECT_EQ(got, c.expected);
  }
}

TEST(InsertObject, ChainWritesEveryMemberAndTheLastAssignmentWins) {
  Object o{{"kept", Value("old")}};
  insert(o)("code", 1)("name", "n")("code", 2)("name", false);
  EXPECT_TRUE(same_json(Value(o), R"({"kept": "old", "code": 2, "name": false})"));
}

TEST(InsertObject, AMemberCopiedFromItsOwnObjectIsTakenBeforeTheKeyExists) {
  Object o{{"a", Value(1)}};
  insert(o)("self", o);
  EXPECT_TRUE(same_json(Value(o), R"({"a": 1, "self": {"a": 1}})"));
}

TEST(InsertObject, AnRvalueValueIsMovedIn) {
  Object o;
  Value v(Array{Value(1), Value(2)});
  insert(o)("m", std::move(v));
  EXPECT_TRUE(v.is_null());
  EXPECT_TRUE(same_json(Value(o), R"({"m": [1, 2]})"));
}

TEST(InsertObject, AnLvalueInserterChainsOnItselfAndConvertsToItsObject) {
  Object o;
  Object_Inserter ins = insert(o);
  Object_Inserter& again = ins("a", 1)("b", "x");
  EXPECT_EQ(&again, &ins);
  Object& built = ins;
  EXPECT_EQ(&built, &o);
  EXPECT_EQ(&ins.obj, &o);
  EXPECT_TRUE(same_json(Value(o), R"({"a": 1, "b": "x"})"));
}

}  // namespace

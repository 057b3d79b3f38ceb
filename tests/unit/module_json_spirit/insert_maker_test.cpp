#include "module/json_spirit/object_maker.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>

#include "host/json/value.h"
#include "insert_json_text.h"

namespace {

using insert_views_test::same_json;
using json_spirit::Object;
using json_spirit::Object_Maker;
using json_spirit::Value;

static_assert(std::is_same_v<decltype(Object_Maker()("a", "b")), Object_Maker&&>);
static_assert(std::is_same_v<decltype(std::declval<Object_Maker&>()("a", "b")), Object_Maker&>);
// Assigning would leave the inserter aimed at the object that was replaced.
static_assert(!std::is_copy_assignable_v<Object_Maker>);
static_assert(!std::is_assignable_v<Object_Maker&, Value>);

// What a caller of the platform client sees: a plain object parameter.
Value hand_over(const Object& body) {
  return Value(body);
}

TEST(ObjectMaker, ATemporaryChainConvertsAtOnceToTheObject) {
  const Value sent = hand_over(Object_Maker()("code_name", "zorvil")("limit", 5));
  EXPECT_TRUE(same_json(sent, R"({"code_name": "zorvil", "limit": 5})"));
  EXPECT_EQ(sent.get_obj().at("code_name").type(), json_spirit::str_type);
}

TEST(ObjectMaker, MakersNestAsMemberValues) {
  const Object built = Object_Maker()(
      "vm", Object_Maker()("hardware_option", Object_Maker()("bios", "uefi")))("id", "i-1");
  EXPECT_TRUE(same_json(Value(built), R"({"vm": {"hardware_option": {"bios": "uefi"}},
                                          "id": "i-1"})"));
}

TEST(ObjectMaker, AMakerIsTheValueHoldingItsObject) {
  Object_Maker maker;
  EXPECT_TRUE(same_json(maker, "{}"));
  Object_Maker& same = maker("a", 1);
  EXPECT_EQ(&same, &maker);
  EXPECT_EQ(&maker.obj, &maker.get_obj());
  const Value v = std::move(maker);
  EXPECT_TRUE(same_json(v, R"({"a": 1})"));
}

TEST(ObjectMaker, ACopyWritesIntoItsOwnObject) {
  Object_Maker original;
  original("a", 1);
  Object_Maker copy(original);
  copy("b", 2);
  EXPECT_EQ(&copy.obj, &copy.get_obj());
  EXPECT_TRUE(same_json(original, R"({"a": 1})"));
  EXPECT_TRUE(same_json(copy, R"({"a": 1, "b": 2})"));
}

TEST(ObjectMaker, AMovedMakerGoesOnWritingIntoTheObjectItHolds) {
  Object_Maker first;
  first("a", 1);
  Object_Maker second(std::move(first));
  second("b", 2);
  EXPECT_EQ(&second.obj, &second.get_obj());
  EXPECT_TRUE(same_json(second, R"({"a": 1, "b": 2})"));
}

}  // namespace

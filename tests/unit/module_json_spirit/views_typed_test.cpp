/*
 * Checks the typed views made by piping an Array into get_obj or get_str: at compile time, which
 * arrays can be viewed and how const the elements are; at run time, which elements come out and in
 * what order. The helpers texts_of and object_dumps_of walk a view into plain strings, which the
 * tests compare with the expected lists. A view refers to the elements inside the array, so each
 * run-time test keeps the array in a named variable for as long as it is walked.
 */
#include "module/json_spirit/value_views.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/base/secure_memory.h"
#include "host/json/value.h"
#include "insert_json_text.h"

namespace {

using insert_views_test::json;
using json_spirit::Array;
using json_spirit::get_obj;
using json_spirit::get_str;
using json_spirit::Object;
using json_spirit::Value;

// std::forward keeps the value category, so Viewable<Array> asks about a temporary and
// Viewable<Array&> about a named array.
template <typename A>
concept Viewable = requires(A&& a) {
  std::forward<A>(a) | get_obj;
};

// A view of a temporary would dangle at the end of the expression.
static_assert(!Viewable<Array>);
static_assert(Viewable<Array&>);
static_assert(Viewable<const Array&>);

// A view of a const array gives const elements, of a mutable one mutable elements.
static_assert(
    std::is_same_v<decltype(*(std::declval<const Array&>() | get_obj).begin()), const Object&>);
static_assert(std::is_same_v<decltype(*(std::declval<Array&>() | get_obj).begin()), Object&>);
// Unlike objects, texts come out const even from a mutable array, so a string can't be changed
// through the view.
static_assert(
    std::is_same_v<decltype(*(std::declval<Array&>() | get_str).begin()), const std::string&>);

std::vector<std::string> texts_of(const Array& array) {
  std::vector<std::string> out;
  for (const std::string& s : array | get_str)
    out.push_back(s);
  return out;
}

std::vector<std::string> object_dumps_of(const Array& array) {
  std::vector<std::string> out;
  for (const Object& o : array | get_obj)
    out.push_back(insert_views_test::dump(Value(o)));
  return out;
}

struct View_case {
  const char* name;
  const char* array;
  std::vector<std::string> objects;  // as dumped
  std::vector<std::string> texts;
};

TEST(TypedViews, YieldOnlyTheElementsOfTheirKindInOrder) {
  const std::vector<View_case> cases = {
      {"mixed", R"([1, {"a": 1}, "t", {"b": 2}])", {R"({"a":1})", R"({"b":2})"}, {"t"}},
      {"every kind", R"([null, true, 2.5, -1, [{"deep": 1}], "x", {}, "y"])", {"{}"}, {"x", "y"}},
      {"empty", "[]", {}, {}},
      {"nothing of either kind", "[1, null, [\"t\"]]", {}, {}},
      {"objects only at the ends",
       R"([{"a": 1}, 0, 0, {"z": 0}])",
       {R"({"a":1})", R"({"z":0})"},
       {}},
  };
  for (const View_case& c : cases) {
    SCOPED_TRACE(c.name);
    const Array array = json(c.array).get_array();
    EXPECT_EQ(object_dumps_of(array), c.objects);
    EXPECT_EQ(texts_of(array), c.texts);
  }
}

TEST(TypedViews, ASecretTextIsNoPlainText) {
  // Both elements are built from text, but the one made from a secure_string is skipped by
  // get_str, so just "plain" comes out.
  const Array array{Value(secure_string("secret")), Value("plain")};
  EXPECT_EQ(texts_of(array), std::vector<std::string>{"plain"});
}

TEST(TypedViews, AViewOfAMutableArrayReachesTheElementsThemselves) {
  Array array = json(R"([{"a": 1}, "t", {"b": 2}])").get_array();
  auto view = array | get_obj;
  // The same address proves that the view hands out the stored object and not a copy; the writes
  // below reach the array only because of this.
  EXPECT_EQ(&*view.begin(), &array[0].get_obj());
  for (Object& o : view)
    o["seen"] = Value(true);
  EXPECT_TRUE(insert_views_test::same_json(
      Value(array), R"([{"a": 1, "seen": true}, "t", {"b": 2, "seen": true}])"));
}

TEST(TypedViews, IteratorsCanBeAssignedAndWalkedBothWays) {
  const Array array = json(R"(["a", 1, "b"])").get_array();
  const auto view = array | get_str;
  auto it = view.begin();
  it = view.end();
  // From the end the first step lands on "b"; the second has to pass over the number 1 to reach
  // "a", which is also where begin stands.
  --it;
  EXPECT_EQ(*it, "b");
  --it;
  EXPECT_EQ(*it, "a");
  EXPECT_EQ(it, view.begin());
}

}  // namespace

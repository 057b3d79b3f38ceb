/*
 * Checks JSON_Pointer, which parses a path once and then reads, takes or stores the value it
 * addresses. Its second argument allows writing and its third makes get<T>() move the value out of
 * a mutable root, leaving null behind. Reads are tried with output variables, addresses into the
 * document and optional results, on both Value and Object roots. The tests also pin what a miss or
 * a refused store leaves alone: the output variable and the whole document.
 */
#include "host/json/json_pointer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/json/parse.h"

namespace {

using json_spirit::Array;
using json_spirit::JSON_Pointer;
using json_spirit::Object;
using json_spirit::Value;

// Parses a literal of the test. A parse error is reported but does not end the test, which then
// goes on with whatever v holds.
Value doc(const std::string& text) {
  Value v;
  std::string error;
  EXPECT_TRUE(json_spirit::parse(text, v, &error)) << error;
  return v;
}

// The odd keys are there for path decoding: one has a slash, one a tilde, one is empty, one is
// literally "~1", and "-" would mean the end of the list if it were used on an array.
const char* const sample = R"({
  "a/b": 1, "m~n": 2, "": 3, "~1": 4, "-": 5,
  "list": ["zero", {"name": "one"}],
  "obj": {"inner": {"deep": true}},
  "text": "abc"
})";

// A path is empty or starts with a slash, and a tilde must be followed by 0 or 1. Empty keys are
// allowed, so "//" is valid and names two of them.
TEST(JSONPointerPath, Syntax) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},      {"/", true},     {"/a", true},     {"/a/0", true},
      {"/~0~1", true}, {"//", true},    {"a", false},     {"a/b", false},
      {"/a~", false},  {"/a~2", false}, {"/~x/b", false}, {"#/a", false},
  };
  const Value root = doc(sample);
  for (const auto& [text, valid] : cases) {
    SCOPED_TRACE(text);
    JSON_Pointer p;
    EXPECT_EQ(p.path(text, false), valid);
    // The text is kept as given even when it is malformed, so it can still be shown to a user.
    EXPECT_EQ(p.path(), text);
    EXPECT_EQ(JSON_Pointer(text).valid(), valid);
    if (!valid) {
      // A malformed pointer finds nothing and must not touch the address.
      const Value* found = nullptr;
      EXPECT_FALSE(p.get(root, found));
      EXPECT_EQ(found, nullptr);
    }
  }
}

struct Lookup_case {
  std::string path;
  std::optional<Value> expected;
};

TEST(JSONPointerGet, FindsOrMisses) {
  const Value root = doc(sample);
  // Decoding order matters for "/~01": turning "~0" into "~" first would give "~1" and then "/", a
  // different key. An array index is plain digits without sign or leading zero, and one too large
  // for an integer type is a miss like any other. "-" names the place after the last element, so
  // there is nothing to read. Keys are case-sensitive.
  const std::vector<Lookup_case> cases = {
      {"/a~1b", Value(1)},
      {"/m~0n", Value(2)},
      {"/", Value(3)},
      {"/~01", Value(4)},  // "~01" is "~1", not "/"
      {"/-", Value(5)},    // an object key like any other
      {"/list/0", Value("zero")},
      {"/list/1/name", Value("one")},
      {"/obj/inner/deep", Value(true)},
      {"/list/2", std::nullopt},
      {"/list/01", std::nullopt},
      {"/list/-", std::nullopt},
      {"/list/-1", std::nullopt},
      {"/list/+1", std::nullopt},
      {"/list/name", std::nullopt},
      {"/list/99999999999999999999999", std::nullopt},
      {"/text/0", std::nullopt},
      {"/obj/missing", std::nullopt},
      {"/obj/inner/deep/more", std::nullopt},
      {"/A~1B", std::nullopt},
  };
  for (const Lookup_case& c : cases) {
    SCOPED_TRACE(c.path);
    // A known starting value shows whether a miss writes to the output.
    Value out("unchanged");
    const bool found = JSON_Pointer(c.path).get(root, out);
    EXPECT_EQ(found, c.expected.has_value());
    EXPECT_EQ(out, c.expected.value_or(Value("unchanged")));
  }
}

TEST(JSONPointerGet, EmptyPathIsTheWholeDocument) {
  const Value root = doc(sample);
  const Value* whole = nullptr;
  EXPECT_TRUE(JSON_Pointer("").get(root, whole));
  // The address must be that of the root itself, not of a copy.
  EXPECT_EQ(whole, &root);
}

TEST(JSONPointerGet, KindsAndRangesAsForObjectGet) {
  // 4294967296 is 2^32, one more than 32 bits can hold, so reading it as int fails while long long
  // takes it.
  const Value root = doc(R"({"n": 4294967296, "s": "text", "secret": "pw", "r": 1.5})");
  int i = 7;
  EXPECT_FALSE(JSON_Pointer("/n").get(root, i));
  EXPECT_FALSE(JSON_Pointer("/s").get(root, i));
  EXPECT_EQ(i, 7);
  long long ll = 0;
  EXPECT_TRUE(JSON_Pointer("/n").get(root, ll));
  EXPECT_EQ(ll, 4294967296LL);
  double d = 0;
  // An integer can be read as a double, but text is not converted to a number.
  EXPECT_TRUE(JSON_Pointer("/n").get(root, d));
  EXPECT_TRUE(JSON_Pointer("/r").get(root, d));
  EXPECT_EQ(d, 1.5);
  secure_string secret;
  // The document holds an ordinary string; asking for a secure_string is enough to read it as one.
  EXPECT_TRUE(JSON_Pointer("/secret").get(root, secret));
  EXPECT_EQ(secret, "pw");
}

TEST(JSONPointerGet, AddressForms) {
  const Value root = doc(sample);
  const std::string* text = nullptr;
  const Array* list = nullptr;
  const Object* obj = nullptr;
  EXPECT_TRUE(JSON_Pointer("/text").get(root, text));
  // Comparing addresses proves that the pointer leads into the document without a copy, so it is
  // usable only while root keeps that value.
  EXPECT_EQ(text, &root.get_obj().at("text").get_str());
  EXPECT_TRUE(JSON_Pointer("/list").get(root, list));
  EXPECT_EQ(list, &root.get_obj().at("list").get_array());
  EXPECT_TRUE(JSON_Pointer("/obj/inner").get(root, obj));
  EXPECT_EQ(obj, &root.get_obj().at("obj").get_obj().at("inner").get_obj());

  EXPECT_FALSE(JSON_Pointer("/list").get(root, text));
  EXPECT_FALSE(JSON_Pointer("/text").get(root, list));
  EXPECT_FALSE(JSON_Pointer("/list").get(root, obj));
  // The three mismatched reads before this must leave the earlier address in place rather than
  // reset it to null.
  EXPECT_EQ(text, &root.get_obj().at("text").get_str());
}

TEST(JSONPointerGet, MutableAddress) {
  Value root = doc(sample);
  Value* v = nullptr;
  // A non-const root yields a non-const address, and writing through it changes the document
  // without the pointer having write permission.
  ASSERT_TRUE(JSON_Pointer("/list/0").get(root, v));
  *v = 0;
  EXPECT_EQ(root.get_obj().at("list").get_array()[0], Value(0));
}

TEST(JSONPointerGet, ObjectRoot) {
  const Object root = doc(sample).get_obj();
  std::string name;
  EXPECT_TRUE(JSON_Pointer("/list/1/name").get(root, name));
  EXPECT_EQ(name, "one");
  EXPECT_FALSE(JSON_Pointer("/nothing").get(root, name));

  // The empty path addresses the Object itself.
  Object copy;
  Value as_value;
  const Object* address = nullptr;
  int i = 0;
  EXPECT_TRUE(JSON_Pointer("").get(root, copy));
  EXPECT_EQ(copy, root);
  // An Object root is not a Value, so asking for a Value has to wrap a copy of it.
  EXPECT_TRUE(JSON_Pointer("").get(root, as_value));
  EXPECT_EQ(as_value, Value(root));
  EXPECT_TRUE(JSON_Pointer("").get(root, address));
  EXPECT_EQ(address, &root);
  // The root is an object, so the empty path cannot give an int. The malformed path after it fails
  // even for a type that would match.
  EXPECT_FALSE(JSON_Pointer("").get(root, i));
  EXPECT_FALSE(JSON_Pointer("bad").get(root, copy));
}

TEST(JSONPointerTake, CopiesUnlessMoveOut) {
  Value root = doc(sample);
  const Value before = root;

  EXPECT_EQ(JSON_Pointer("/obj/inner").get<Value>(root), Value(Object{{"deep", true}}));
  EXPECT_EQ(root, before);
  // A miss with moving out enabled must not create or clear anything.
  EXPECT_EQ(JSON_Pointer("/nothing", false, true).get<Value>(root), std::nullopt);
  EXPECT_EQ(root, before);

  EXPECT_EQ(JSON_Pointer("/obj/inner", false, true).get<Value>(root),
            Value(Object{{"deep", true}}));
  const Value* left = nullptr;
  ASSERT_TRUE(JSON_Pointer("/obj/inner").get(std::as_const(root), left));
  // The member stays in its object with a null value; it is not erased.
  EXPECT_TRUE(left->is_null());
}

TEST(JSONPointerTake, TypedMoveOut) {
  Value root = doc(R"({"s": "text", "a": [1, 2], "o": {"k": 1}, "n": 5})");
  const JSON_Pointer take_s("/s", false, true);
  EXPECT_EQ(take_s.get<std::string>(root), std::optional<std::string>("text"));
  EXPECT_EQ(JSON_Pointer("/a", false, true).get<Array>(root), std::optional<Array>(Array{1, 2}));
  EXPECT_EQ(JSON_Pointer("/o", false, true).get<Object>(root),
            std::optional<Object>(Object{{"k", 1}}));
  // A kind that does not match takes nothing.
  EXPECT_EQ(JSON_Pointer("/n", false, true).get<std::string>(root), std::nullopt);
  EXPECT_EQ(root, doc(R"({"s": null, "a": null, "o": null, "n": 5})"));
}

// A const root cannot be emptied, so the move-out flag has no effect on it.
TEST(JSONPointerTake, ConstRootAlwaysCopies) {
  const Value root = doc(sample);
  EXPECT_EQ(JSON_Pointer("/text", false, true).get<Value>(root), Value("abc"));
  EXPECT_EQ(root.get_obj().at("text"), Value("abc"));
}

// One store of the number 9: the document before, the path, whether it is accepted, and the
// document after.
struct Set_case {
  const char* name;
  std::string before;  // JSON, or "" for a null root
  std::string path;
  bool stored;
  std::string after;  // JSON
};

// Null parents turn into objects on the way down, but other scalars are never replaced to make
// room. On an array of size 2, index 2 appends and index 3 is refused. For "/l/-/name" the dash
// adds an element to the empty list, and that element becomes the object holding "name".
TEST(JSONPointerSet, StoresCreatesOrRefuses) {
  const std::vector<Set_case> cases = {
      {"null root grows objects", "", "/a/b", true, R"({"a": {"b": 9}})"},
      {"new member", R"({"x": 1})", "/y", true, R"({"x": 1, "y": 9})"},
      {"overwrite member", R"({"x": 1})", "/x", true, R"({"x": 9})"},
      {"null parent becomes object", R"({"x": null})", "/x/y", true, R"({"x": {"y": 9}})"},
      {"whole document", R"({"x": 1})", "", true, "9"},
      {"escaped key", "{}", "/a~1b/c~0d", true, R"({"a/b": {"c~d": 9}})"},
      {"replace element", "[1, 2]", "/0", true, "[9, 2]"},
      {"index at size appends", "[1, 2]", "/2", true, "[1, 2, 9]"},
      {"dash appends", "[1, 2]", "/-", true, "[1, 2, 9]"},
      {"append then descend", R"({"l": []})", "/l/-/name", true, R"({"l": [{"name": 9}]})"},
      {"into element", R"([{"a": 1}])", "/0/b", true, R"([{"a": 1, "b": 9}])"},
      {"index past size", "[1, 2]", "/3", false, "[1, 2]"},
      {"leading zero index", "[1, 2]", "/01", false, "[1, 2]"},
      {"key on array", "[1, 2]", "/x", false, "[1, 2]"},
      {"through a string", R"({"s": "text"})", "/s/x", false, R"({"s": "text"})"},
      {"through a number", R"({"n": 1})", "/n/0", false, R"({"n": 1})"},
      {"refused below existing parents", R"({"a": {"l": [1]}})", "/a/l/5/x", false,
       R"({"a": {"l": [1]}})"},
      {"scalar root", "7", "/x", false, "7"},
      {"malformed path", "{}", "x", false, "{}"},
  };
  for (const Set_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empty text is not a JSON document, so a null root is made directly instead of being parsed.
    Value root = c.before.empty() ? Value() : doc(c.before);
    EXPECT_EQ(JSON_Pointer(c.path, true).set(root, Value(9)), c.stored);
    // Compared for refused stores too, which must leave no half-created parents behind.
    EXPECT_EQ(root, doc(c.after));
  }
}

// Write permission belongs to the pointer: without it neither an existing member is overwritten
// nor a new one added. Setting the path again with the flag on gives the same class the right to
// store.
TEST(JSONPointerSet, ReadingPointerDoesNotWrite) {
  Value root = doc(R"({"x": 1})");
  EXPECT_FALSE(JSON_Pointer("/x").set(root, Value(2)));
  EXPECT_FALSE(JSON_Pointer("/y").set(root, Value(2)));
  EXPECT_EQ(root, doc(R"({"x": 1})"));

  JSON_Pointer p;
  ASSERT_TRUE(p.path("/y", true));
  EXPECT_TRUE(p.set(root, Value(2)));
  EXPECT_EQ(root, doc(R"({"x": 1, "y": 2})"));
}

TEST(JSONPointerSet, StoresAPartOfTheSameDocument) {
  Value root = doc(R"({"a": {"b": [1, 2]}})");
  const JSON_Pointer copy_to("/a/c", true);
  // The source is the very object that gains the new member. The stored copy must show it as it
  // was before the store, so "c" holds only "b" and no nested "c".
  EXPECT_TRUE(copy_to.set(root, root.get_obj().at("a")));
  EXPECT_EQ(root, doc(R"({"a": {"b": [1, 2], "c": {"b": [1, 2]}}})"));
}

}  // namespace

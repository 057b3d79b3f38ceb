#include "module/json_spirit/pointer_inserter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/json/value.h"
#include "insert_json_text.h"
#include "module/json_spirit/skip_tags.h"

namespace {

using insert_views_test::json;
using insert_views_test::same_json;
using json_spirit::Array;
using json_spirit::pinsert;
using json_spirit::skip_empty;
using json_spirit::Value;

struct Pointer_case {
  const char* name;
  const char* root;  // JSON text of the document before
  std::function<void(Value&)> write;
  const char* expected;  // and after
};

TEST(PointerInserter, StoresAtPathsAndMakesTheParentsOnTheWay) {
  const std::string bios = "uefi";
  const std::string empty;
  const std::vector<Pointer_case> cases = {
      {"null root grows its parents", "null",
       [&](Value& v) { pinsert(v)("/hardware_option/bios", bios); },
       R"({"hardware_option": {"bios": "uefi"}})"},
      {"siblings chained into one parent", "null",
       [](Value& v) { pinsert(v)("/cpu/cores", Value(4))("/cpu/sockets", Value(1)); },
       R"({"cpu": {"cores": 4, "sockets": 1}})"},
      {"existing members are kept", R"({"id": "m-1", "cpu": {"cores": 2}})",
       [](Value& v) { pinsert(v)("/cpu/sockets", Value(2)); },
       R"({"id": "m-1", "cpu": {"cores": 2, "sockets": 2}})"},
      {"an existing member is overwritten", R"({"name": "old"})",
       [](Value& v) { pinsert(v)("/name", std::string("new")); }, R"({"name": "new"})"},
      {"a null parent becomes an object", R"({"os": null})",
       [](Value& v) { pinsert(v)("/os/arch", std::string("x86_64")); },
       R"({"os": {"arch": "x86_64"}})"},
      {"array index and append", R"({"disks": ["a"]})",
       [](Value& v) { pinsert(v)("/disks/0", std::string("b"))("/disks/-", std::string("c")); },
       R"({"disks": ["b", "c"]})"},
      {"an array value", "null",
       [](Value& v) {
         pinsert(v)("/tags", Array{Value("x"), Value("y")});
       },
       R"({"tags": ["x", "y"]})"},
      {"skip_empty on an empty text leaves a null root null", "null",
       [&](Value& v) { pinsert(v)("/graphics/type", skip_empty(empty)); }, "null"},
      {"skip_empty on a text stores it", "null",
       [&](Value& v) { pinsert(v)("/graphics/type", skip_empty(bios)); },
       R"({"graphics": {"type": "uefi"}})"},
      {"skip_empty on an empty array keeps the member", R"({"nics": [1]})",
       [](Value& v) {
         Array none;
         pinsert(v)("/nics", skip_empty(none));
       },
       R"({"nics": [1]})"},
      // Something in the way: that store is refused and the rest of the chain still runs.
      {"a text in the way", R"({"a": "text"})",
       [](Value& v) { pinsert(v)("/a/b", Value(1))("/c", Value(2)); }, R"({"a": "text", "c": 2})"},
      {"an index beyond the end", R"({"disks": []})",
       [](Value& v) { pinsert(v)("/disks/3", Value(1)); }, R"({"disks": []})"},
      {"a malformed path", R"({})", [](Value& v) { pinsert(v)("no-slash", Value(1)); }, "{}"},
  };
  for (const Pointer_case& c : cases) {
    SCOPED_TRACE(c.name);
    Value root = json(c.root);
    c.write(root);
    EXPECT_TRUE(same_json(root, c.expected));
  }
}

TEST(PointerInserter, AnArrayIsCopiedFromAnLvalueAndMovedFromAnRvalue) {
  Value root;
  const Array kept{Value(1)};
  Array moved{Value(2), Value(3)};
  pinsert(root)("/kept", kept)("/moved", std::move(moved));
  EXPECT_EQ(kept.size(), 1U);
  EXPECT_TRUE(moved.empty());
  EXPECT_TRUE(same_json(root, R"({"kept": [1], "moved": [2, 3]})"));
}

TEST(PointerInserter, StartsWithAnEmptyReadingPointer) {
  Value root;
  const json_spirit::Pointer_Inserter ins = pinsert(root);
  EXPECT_EQ(&ins.val, &root);
  EXPECT_EQ(ins.pointer.path(), "");
}

}  // namespace

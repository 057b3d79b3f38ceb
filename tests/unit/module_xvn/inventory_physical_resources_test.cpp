// A resource pool's physical capacity as the platform reports it and as the console receives it.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "module/xvn/xvn_inventory_physical_resources.h"
#include "tests/unit/module_xvn/inventory_suite.h"
#include "tests/unit/module_xvn/record_rows.h"

namespace velmoraxvn {
// Checks that a capacity reply is cut down to its cpu and memory items on load and stored as an
// object keyed by item name. The load tests start from the fixture's "data", changed one member at
// a time, while the store test builds its records by hand. PrintTo sits in the record's namespace
// so that gtest finds it by argument-dependent lookup. Being no template, it is preferred over the
// suite header's one, which prints the stored form and so would hide a second cpu.
void PrintTo(const XVN_Resource_Pool_Physical_Resources& resources, std::ostream* os) {
  for (const auto& item : resources.resource_items)
    *os << item.name << " " << item.total << "/" << item.used << " " << item.unit << "; ";
}
}  // namespace velmoraxvn

namespace {

using records_test::erase;
using records_test::set;
using Physical_Resources = velmoraxvn::XVN_Resource_Pool_Physical_Resources;
using Item = Physical_Resources::Resource_Item;

const char* const CAPACITY = "platform/inventory_physical_resources.json";

// The fields are total, used, unit and name, in that order. Halves and quarters such as 97.5 and
// 1536.25 are exact in binary, so comparing them with == is sound.
const Item CPU = {256.0, 97.5, "core", "cpu"};
const Item MEMORY = {2048.0, 1536.25, "GB", "memory"};
const Item SECOND_CPU = {8.0, 2.0, "core", "cpu"};

// The reply's "data", as the client's find hands it over.
json_spirit::Value capacity() {
  return records_test::fixture_at(CAPACITY, "/data");
}

// A member of the wrong kind gives the same "not exist" line as a missing one. The path starts at
// the item for an item's member, as in "/unit", but at the reply's data for "/physical_resources".
std::vector<std::string> failed(const char* path) {
  return {std::string("Failed to parse physical resources: JSON Pointer path '") + path +
          "' not exist in JSON!.\n"};
}

TEST(Inventory_Physical_Resources, KeepsOnlyCpuAndMemory) {
  Physical_Resources resources;
  EXPECT_TRUE(resources << capacity());
  EXPECT_EQ(resources.resource_items, (std::vector<Item>{CPU, MEMORY}));
}

// The name is judged first. An item whose name is missing, not a text or not an exact match is
// skipped and the load still succeeds, which is why item 1 may lack its unit. Once an item is
// kept, a bad unit, total or used fails the whole load. Integers are accepted for amounts, so 2048
// loads as 2048.0. Duplicates stay in the list: the second cpu gives three items, CPU, MEMORY and
// SECOND_CPU.
TEST(Inventory_Physical_Resources, OneChangedMemberPerRow) {
  const auto only_memory = [](Physical_Resources& r) { r.resource_items = {MEMORY}; };
  records_test::check_load_rows<Physical_Resources>(
      capacity(), Physical_Resources{{CPU, MEMORY}},
      {
          {.name = "cpu in capitals",
           .edits = {set("/physical_resources/0/name", "CPU")},
           .expect = only_memory},
          {.name = "cpu without name",
           .edits = {erase("/physical_resources/0/name")},
           .expect = only_memory},
          {.name = "cpu's name a number",
           .edits = {set("/physical_resources/0/name", 1)},
           .expect = only_memory},
          {.name = "cpu without unit",
           .edits = {erase("/physical_resources/0/unit")},
           .ok = false,
           .lines = failed("/unit")},
          {.name = "cpu without total",
           .edits = {erase("/physical_resources/0/total")},
           .ok = false,
           .lines = failed("/total")},
          {.name = "memory's used a text",
           .edits = {set("/physical_resources/2/used", "1536.25")},
           .ok = false,
           .lines = failed("/used")},
          {.name = "memory's total an integer",
           .edits = {set("/physical_resources/2/total", 2048)}},
          {.name = "a dropped item may be incomplete",
           .edits = {erase("/physical_resources/1/unit")}},
          {.name = "a text in place of an item",
           .edits = {set("/physical_resources/0", "cpu")},
           .expect = only_memory},
          {.name = "a number after the items", .edits = {set("/physical_resources/-", 4)}},
          {.name = "a second cpu",
           .edits = {set(
               "/physical_resources/-",
               json_spirit::Object{{"name", "cpu"}, {"unit", "core"}, {"total", 8}, {"used", 2}})},
           .expect = [](Physical_Resources& r) { r.resource_items.push_back(SECOND_CPU); }},
          {.name = "without physical_resources",
           .edits = {erase("/physical_resources")},
           .ok = false,
           .lines = failed("/physical_resources")},
          {.name = "physical_resources an object",
           .edits = {set("/physical_resources", json_spirit::Object{})},
           .ok = false,
           .lines = failed("/physical_resources")},
          {.name = "not an object",
           .edits = {set("", "cpu")},
           .ok = false,
           .lines = failed("/physical_resources")},
      });
}

// The stored object has room for one member per name, so a list holding two cpu items keeps the
// one that comes first, with total 256 and not 8. Names that are not of interest, "Memory" with a
// capital included, are left out without failing the store.
TEST(Inventory_Physical_Resources, StoresOneMemberPerInterestingName) {
  const json_spirit::Object cpu = {
      {"total", 256.0}, {"used", 97.5}, {"unit", "core"}, {"name", "cpu"}};
  const json_spirit::Object memory = {
      {"total", 2048.0}, {"used", 1536.25}, {"unit", "GB"}, {"name", "memory"}};
  const struct {
    const char* name;
    std::vector<Item> items;
    json_spirit::Object stored;
  } rows[] = {
      {"both kinds", {CPU, MEMORY}, {{"cpu", cpu}, {"memory", memory}}},
      {"the first cpu wins", {CPU, MEMORY, SECOND_CPU}, {{"cpu", cpu}, {"memory", memory}}},
      {"names it does not know",
       {{1.0, 0.0, "card", "gpu"}, {1.0, 0.0, "GB", "Memory"}, CPU},
       {{"cpu", cpu}}},
      {"none", {}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The value starts with a member that no row expects, so a store that merged into it instead
    // of replacing it would fail, even in the row with no items, where the result must be an empty
    // object.
    json_spirit::Value v = json_spirit::Object{{"stale", true}};
    EXPECT_TRUE(Physical_Resources{row.items} >> v);
    EXPECT_EQ(v, json_spirit::Value(row.stored));
    EXPECT_EQ(records_test::reparsed(v), json_spirit::Value(row.stored));
  }
}

// Neither case nor surrounding space is forgiven: "CPU" and "cpu " are both refused, as is the
// empty name.
TEST(Inventory_Physical_Resources, InterestedItemsByExactName) {
  const struct {
    const char* name;
    bool interested;
  } rows[] = {
      {"cpu", true},   {"memory", true}, {"CPU", false}, {"Memory", false},
      {"cpu ", false}, {"", false},      {"gpu", false}, {"storage", false},
  };
  for (const auto& row : rows)
    EXPECT_EQ(Physical_Resources::is_interested_item(row.name), row.interested) << row.name;
}

}  // namespace

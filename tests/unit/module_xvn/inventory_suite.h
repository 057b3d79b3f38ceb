// The tables every inventory record of a platform list fills in, and the tests that read them.
// A record's test file fills in Inventory_Table for it and instantiates the load suite (and
// the store suite when the console receives the record):
//
//   template <> struct records_test::Inventory_Table<XVN_Tag> {
//     static constexpr const char* fixture = ...;   // a file in the platform's own shape
//     static constexpr const char* elements = ...;  // the JSON Pointer of its listed elements
//     static std::vector<XVN_Tag> listed();         // what each element loads into
//     static std::vector<std::string> required();   // the text members the load requires
//     static std::string failure(const std::string& why);  // the load's line for an error
//     static std::vector<Load_Row<XVN_Tag>> rows(); // the record's own rows, on element 0
//     static constexpr const char* stored = ...;    // the listed records' stores, a JSON array
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Tag, Inventory_Load, XVN_Tag);
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "host/json/json_dump.h"
#include "host/json/parse.h"
#include "host/json/value.h"
#include "module/xvn/json_array_objects.h"
#include "tests/support/log_capture.h"
#include "tests/unit/module_xvn/record_rows.h"

namespace velmoraxvn {

// Failed comparisons print a record as the console would receive it.
template <typename Record>
requires requires(const Record& r, json_spirit::Value& v) {
  r >> v;
}
void PrintTo(const Record& record, std::ostream* os) {
  records_test::print_stored(record, os);
}

}  // namespace velmoraxvn

namespace records_test {

template <typename Record>
struct Inventory_Table;

inline json_spirit::Value json(const char* text) {
  json_spirit::Value v;
  std::string error;
  EXPECT_TRUE(json_spirit::parse(text, v, &error)) << error << " in " << text;
  return v;
}

template <typename Record>
json_spirit::Array listed_elements() {
  using Table = Inventory_Table<Record>;
  return fixture_at(Table::fixture, Table::elements).get_array();
}

// Each required member of element 0 missing, then holding a number, then the element not an
// object at all: every one fails with exactly the record's line for the host library's error.
template <typename Record>
std::vector<Load_Row<Record>> required_member_rows() {
  using Table = Inventory_Table<Record>;
  std::vector<Load_Row<Record>> rows;
  for (const std::string& key : Table::required()) {
    rows.push_back({.name = "without " + key,
                    .edits = {erase("/" + key)},
                    .ok = false,
                    .lines = {Table::failure("key \"" + key + "\" is missing")}});
    rows.push_back({.name = key + " a number",
                    .edits = {set("/" + key, 7)},
                    .ok = false,
                    .lines = {Table::failure("key \"" + key + "\" is not a string")}});
  }
  rows.push_back({.name = "not an object",
                  .edits = {set("", json_spirit::Array{})},
                  .ok = false,
                  .lines = {Table::failure("json value: expected object, found array")}});
  return rows;
}

template <typename Record>
class Inventory_Load : public testing::Test {};
TYPED_TEST_SUITE_P(Inventory_Load);

// Every element loads, silently, into the record the table expects of it.
TYPED_TEST_P(Inventory_Load, LoadsEveryListedElement) {
  const json_spirit::Array elements = listed_elements<TypeParam>();
  const std::vector<TypeParam> expected = Inventory_Table<TypeParam>::listed();
  ASSERT_EQ(elements.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("element " + std::to_string(i));
    TypeParam record;
    Log_Capture capture;
    EXPECT_TRUE(record << elements[i]);
    EXPECT_EQ(record, expected[i]);
    EXPECT_TRUE(capture.lines().empty());
  }
}

TYPED_TEST_P(Inventory_Load, EachRequiredMemberMissingOrNotAText) {
  check_load_rows(listed_elements<TypeParam>().front(),
                  Inventory_Table<TypeParam>::listed().front(), required_member_rows<TypeParam>());
}

TYPED_TEST_P(Inventory_Load, OneChangedMemberPerRow) {
  check_load_rows(listed_elements<TypeParam>().front(),
                  Inventory_Table<TypeParam>::listed().front(), Inventory_Table<TypeParam>::rows());
}

REGISTER_TYPED_TEST_SUITE_P(Inventory_Load, LoadsEveryListedElement,
                            EachRequiredMemberMissingOrNotAText, OneChangedMemberPerRow);

template <typename Record>
class Inventory_Store : public testing::Test {};
TYPED_TEST_SUITE_P(Inventory_Store);

// Each listed record stores exactly its entry of the table's array (member sets and kinds
// included), replacing whatever the value held; the inventory handlers' array conversion gives
// the same array, and it reads back unchanged from the text the console receives.
TYPED_TEST_P(Inventory_Store, StoresWhatTheConsoleReceives) {
  const std::vector<TypeParam> records = Inventory_Table<TypeParam>::listed();
  const json_spirit::Value want = json(Inventory_Table<TypeParam>::stored);
  ASSERT_EQ(want.get_array().size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    json_spirit::Value v = json(R"({"stale": true})");
    EXPECT_TRUE(records[i] >> v);
    EXPECT_EQ(v, want.get_array()[i]) << json_spirit::JSON_Dump(v).str();
  }
  json_spirit::Array array;
  ASSERT_TRUE(velmoraxvn::objects_to_json_array<TypeParam>(records, array));
  const json_spirit::Value stored(array);
  EXPECT_EQ(stored, want);
  EXPECT_EQ(reparsed(stored), want);
}

REGISTER_TYPED_TEST_SUITE_P(Inventory_Store, StoresWhatTheConsoleReceives);

// For the records whose console form names its members as the platform does: the stored text
// loads back into the same record.
template <typename Record>
void expect_reloads(const Record& record) {
  json_spirit::Value v;
  ASSERT_TRUE(record >> v);
  Record back;
  EXPECT_TRUE(back << reparsed(v));
  EXPECT_EQ(back, record);
}

}  // namespace records_test

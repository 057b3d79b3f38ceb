// What the tables of a machine's configuration parts share besides record_rows.h: JSON written
// inline, the rows that every flat load has, and the table of exact stores.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/json/json_dump.h"
#include "host/json/parse.h"
#include "host/json/value.h"
#include "tests/unit/module_xvn/record_rows.h"

namespace records_test {

inline json_spirit::Value parsed(const std::string& text) {
  json_spirit::Value v;
  std::string error;
  EXPECT_TRUE(json_spirit::parse(text, v, &error)) << error << ": " << text;
  return v;
}

// A flat load takes an object; a text in its place fails with the record's line, `failed`
// being that line up to the error's text.
template <typename Record>
Load_Row<Record> not_an_object(const std::string& failed) {
  return {.name = "not an object",
          .edits = {set("", "part")},
          .ok = false,
          .lines = {failed + "json value: expected object, found string.\n"}};
}

// A required member left out fails the load with the record's line naming its key.
template <typename Record>
Load_Row<Record> missing_member(const std::string& failed, const std::string& key) {
  return {.name = "no " + key,
          .edits = {erase("/" + key)},
          .ok = false,
          .lines = {failed + "key \"" + key + "\" is missing.\n"}};
}

// So does one of another kind; `wanted` is the host's word for the kind it should have been.
template <typename Record>
Load_Row<Record> member_of_kind(const std::string& failed, const std::string& key,
                                json_spirit::Value other, const std::string& wanted) {
  return {.name = key + " of another kind",
          .edits = {set("/" + key, std::move(other))},
          .ok = false,
          .lines = {failed + "key \"" + key + "\" is not " + wanted + ".\n"}};
}

// An optional member left out, or of another kind, leaves its field as a fresh record has it.
template <typename Record, typename Field>
Load_Row<Record> optional_missing(const std::string& key, Field Record::*field) {
  return {.name = "no " + key, .edits = {erase("/" + key)}, .expect = [field](Record& r) {
            r.*field = Record{}.*field;
          }};
}

template <typename Record, typename Field>
Load_Row<Record> optional_of_kind(const std::string& key, json_spirit::Value other,
                                  Field Record::*field) {
  return {.name = key + " of another kind",
          .edits = {set("/" + key, std::move(other))},
          .expect = [field](Record& r) { r.*field = Record{}.*field; }};
}

// A store into a value that held `before` must leave exactly the JSON text `stored` there.
struct Store_Row {
  std::string name;
  std::function<bool(json_spirit::Value&)> store;
  json_spirit::Value before;
  std::string stored;
};

template <typename Record>
std::function<bool(json_spirit::Value&)> storing(Record record) {
  return [record](json_spirit::Value& v) { return record >> v; };
}

inline void check_store_rows(const std::vector<Store_Row>& rows) {
  for (const Store_Row& row : rows) {
    SCOPED_TRACE(row.name);
    json_spirit::Value v = row.before;
    ASSERT_TRUE(row.store(v));
    EXPECT_EQ(v, parsed(row.stored)) << json_spirit::JSON_Dump(v).str();
  }
}

}  // namespace records_test

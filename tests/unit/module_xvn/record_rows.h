// What the record tables share: a value taken from a fixture, one-mutation edits of it, and the
// loop that loads each edited document into a fresh record and compares the record and the
// exact LM_ERROR lines with what the row says.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/json/json_dump.h"
#include "host/json/json_pointer.h"
#include "host/json/parse.h"
#include "host/json/value.h"
#include "tests/support/log_capture.h"
#include "tests/unit/module_xvn/fixtures.h"

namespace records_test {

// The kinds every table's edits are made of.
using json_spirit::Array;
using json_spirit::Object;
using json_spirit::Value;

// The value at the JSON Pointer `where` of a fixture file.
inline json_spirit::Value fixture_at(const std::string& file, const std::string& where) {
  const json_spirit::Value doc = load_fixture(file);
  const json_spirit::Value* found = json_spirit::JSON_Pointer(where).find(doc);
  EXPECT_NE(found, nullptr) << file << " has nothing at " << where;
  return found != nullptr ? *found : json_spirit::Value();
}

// One change to a document: the value at `path` replaced or added ("" is the whole document,
// "/list/-" appends), or, without a value, the member at `path` removed.
struct Edit {
  std::string path;
  std::optional<json_spirit::Value> value;
};

inline Edit set(std::string path, json_spirit::Value value) {
  return Edit{std::move(path), std::move(value)};
}

inline Edit erase(std::string path) {
  return Edit{std::move(path), std::nullopt};
}

// The document with the edits made in order. An edit that cannot be made fails the test: a row
// whose mutation missed would pass for the wrong reason.
inline json_spirit::Value edited(json_spirit::Value doc, const std::vector<Edit>& edits) {
  for (const Edit& edit : edits) {
    if (edit.value) {
      EXPECT_TRUE(json_spirit::JSON_Pointer(edit.path, true).set(doc, *edit.value)) << edit.path;
      continue;
    }
    const std::size_t slash = edit.path.rfind('/');
    json_spirit::Value* parent = json_spirit::JSON_Pointer(edit.path.substr(0, slash)).find(doc);
    const bool removed = parent != nullptr && parent->type() == json_spirit::obj_type &&
                         parent->get_obj().erase(edit.path.substr(slash + 1)) == 1;
    EXPECT_TRUE(removed) << edit.path;
  }
  return doc;
}

// The value written as text and read back, as the console receives it.
inline json_spirit::Value reparsed(const json_spirit::Value& v) {
  const json_spirit::JSON_Dump text(v);
  EXPECT_TRUE(text.ok());
  json_spirit::Value back;
  std::string error;
  EXPECT_TRUE(json_spirit::parse(text.str(), back, &error)) << error;
  return back;
}

// The lines a capture holds, every one of which must be an LM_ERROR line.
inline std::vector<std::string> error_lines(const Log_Capture& capture) {
  std::vector<std::string> texts;
  for (const Log_Capture::Line& line : capture.lines()) {
    EXPECT_EQ(line.priority, LM_ERROR) << line.text;
    texts.push_back(line.text);
  }
  return texts;
}

// The row's lines with "$JSON" spelled out as the one-line dump of `doc`.
inline std::vector<std::string> with_json(std::vector<std::string> lines,
                                          const json_spirit::Value& doc) {
  const std::string json = json_spirit::JSON_Dump(doc).str();
  for (std::string& line : lines) {
    const std::size_t at = line.find("$JSON");
    if (at != std::string::npos)
      line.replace(at, 5, json);
  }
  return lines;
}

// A record written as its stored JSON, for the messages of failed comparisons.
template <typename Record>
void print_stored(const Record& record, std::ostream* os) {
  json_spirit::Value v;
  record >> v;
  *os << json_spirit::JSON_Dump(v).str();
}

// One row of a load table, written with designated initializers. The defaults are spelled with
// care: GCC 12 stops with an internal error on some default member initializers of a class
// template (a text's or a vector's {}, a function's = nullptr) when a table is its first use.
template <typename Record>
struct Load_Row {
  std::string name = "";
  std::vector<Edit> edits = std::vector<Edit>(0);
  bool ok = true;
  // Turns the record the unedited document gives into the one this row's document gives; none
  // on a success row means the same record, none on a failure row that the record is not looked
  // at (its caller discards it).
  std::function<void(Record&)> expect{};
  // Exactly the lines logged, in order; "$JSON" stands for the edited document's dump.
  std::vector<std::string> lines = std::vector<std::string>(0);
};

// The `expect` of a row that changes one field: becomes(&XVN_Server::vmtype, "derive").
template <typename Record, typename Field>
std::function<void(Record&)> becomes(Field Record::*field, std::type_identity_t<Field> value) {
  return [field, value](Record& record) { record.*field = value; };
}

// Loads every row's document into a fresh record.
template <typename Record>
void check_load_rows(const json_spirit::Value& base, const Record& base_record,
                     const std::vector<Load_Row<Record>>& rows) {
  for (const Load_Row<Record>& row : rows) {
    SCOPED_TRACE(row.name);
    const json_spirit::Value doc = edited(base, row.edits);
    Record record;
    std::vector<std::string> lines;
    {
      Log_Capture capture;
      EXPECT_EQ(record << doc, row.ok);
      lines = error_lines(capture);
    }
    EXPECT_EQ(lines, with_json(row.lines, doc));
    if (row.ok || row.expect) {
      Record expected = base_record;
      if (row.expect)
        row.expect(expected);
      EXPECT_EQ(record, expected);
    }
  }
}

}  // namespace records_test

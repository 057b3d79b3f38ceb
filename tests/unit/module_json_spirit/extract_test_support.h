// Helpers for the extractor tests: a reader of one target kind that starts from a sentinel and
// reports what the target holds afterwards as JSON, so that one table covers every kind.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/json/json_dump.h"
#include "host/json/parse.h"
#include "host/json/value.h"
#include "module/json_spirit/object_extractor.h"
#include "module/json_spirit/pointer_extractor.h"

namespace extract_test {

using json_spirit::Array;
using json_spirit::Object;
using json_spirit::Value;

// For failure messages.
inline std::string dump(const Value& v) {
  return json_spirit::JSON_Dump(v).str();
}

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A document for a test; a fixture that does not parse is a bug in the test itself.
inline Value parsed(const std::string& text) {
  Value v;
  std::string error;
  if (!json_spirit::parse(text, v, &error))
    throw std::invalid_argument("test document: " + error);
  return v;
}

template <typename T>
Value as_value(const T& target) {
  if constexpr (std::is_enum_v<T>) {
    return Value(static_cast<int>(target));
  } else {
    return Value(target);
  }
}

// The extractors a reader of required (throwing) or optional members makes.
inline constexpr auto object_extractor = [](auto& obj, bool throwing) {
  return throwing ? json_spirit::extract_or_throw(obj) : json_spirit::extract(obj);
};
inline constexpr auto pointer_extractor = [](auto& doc, bool throwing) {
  return throwing ? json_spirit::pextract_or_throw(doc) : json_spirit::pextract(doc);
};

struct Outcome {
  Value target;
  bool threw = false;
  std::string error;
};

template <typename Doc>
using Reader = std::function<Outcome(Doc& doc, const std::string& where, bool throwing)>;

// Reads `where` into a target of type T that starts as `sentinel`, through the extractor that
// make(doc, throwing) gives.
template <typename T, typename Doc, typename Make>
Reader<Doc> reader(T sentinel, Make make) {
  return [sentinel, make](Doc& doc, const std::string& where, bool throwing) {
    Outcome out;
    T target = sentinel;
    try {
      make(doc, throwing)(where, target);
    } catch (const std::exception& e) {
      out.threw = true;
      out.error = e.what();
    }
    out.target = as_value(target);
    return out;
  };
}

// How one kind of target is read over two forms of document; `second` is empty where the
// extractor does not offer the kind over that form.
template <typename First, typename Second>
struct Target_kind {
  std::string name;
  Value sentinel;
  Reader<First> first;
  Reader<Second> second;
};

template <typename T, typename First, typename Second, bool Over_second, typename Make>
Target_kind<First, Second> target_kind(std::string name, T sentinel, Make make) {
  Target_kind<First, Second> kind{std::move(name), as_value(sentinel),
                                  reader<T, First>(sentinel, make), nullptr};
  if constexpr (Over_second)
    kind.second = reader<T, Second>(sentinel, make);
  return kind;
}

// One table row: where the member is read from, what is stored or looked up there, and the
// value expected in the target (none: refused, the target keeps its sentinel).
template <typename Where>
struct Row {
  std::string name;
  Where where;
  std::optional<Value> expected;
};

// The rows of one target kind, and the flat list of (kind, row) that a parameterised test
// takes; the kinds are kept in `tables`, which must outlive the list.
template <typename Kind, typename Where>
struct Kind_table {
  Kind kind;
  std::vector<Row<Where>> rows;
};

template <typename Kind, typename Where>
struct Kind_row {
  const Kind* kind;
  const Row<Where>* row;
};

template <typename Kind, typename Where>
std::vector<Kind_row<Kind, Where>> flatten(const std::vector<Kind_table<Kind, Where>>& tables) {
  std::vector<Kind_row<Kind, Where>> out;
  for (const auto& table : tables) {
    for (const auto& row : table.rows)
      out.push_back({&table.kind, &row});
  }
  return out;
}

// Checks a read's outcome against its row; in throwing mode, `check_error` looks at the text
// of a refusal.
template <typename Where>
void expect_outcome(const Row<Where>& row, const Value& sentinel, bool throwing, const Outcome& out,
                    const std::function<void(const std::string&)>& check_error) {
  if (row.expected) {
    EXPECT_FALSE(out.threw) << out.error;
    EXPECT_EQ(out.target, *row.expected) << dump(out.target);
    return;
  }
  EXPECT_EQ(out.target, sentinel) << dump(out.target);
  EXPECT_EQ(out.threw, throwing) << out.error;
  if (throwing)
    check_error(out.error);
}

// Reads the row's kind over both forms of document (the second where offered) and checks each.
template <typename First, typename Second, typename Where>
void expect_reads(const Kind_row<Target_kind<First, Second>, Where>& c, bool throwing,
                  const std::string& where, First& first, Second& second,
                  const std::function<void(const std::string&)>& check_error) {
  {
    SCOPED_TRACE("first form of document");
    expect_outcome(*c.row, c.kind->sentinel, throwing, c.kind->first(first, where, throwing),
                   check_error);
  }
  if (c.kind->second) {
    SCOPED_TRACE("second form of document");
    expect_outcome(*c.row, c.kind->sentinel, throwing, c.kind->second(second, where, throwing),
                   check_error);
  }
}

// "<kind>_<row>_throwing" or "..._plain".
template <typename Kind, typename Where>
std::string param_name(const Kind_row<Kind, Where>& c, bool throwing) {
  return c.kind->name + "_" + c.row->name + (throwing ? "_throwing" : "_plain");
}

}  // namespace extract_test

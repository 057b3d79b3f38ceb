#include "module/json_spirit/skip_tags.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/json/value.h"
#include "module/json_spirit/object_inserter.h"

namespace {

using json_spirit::Array;
using json_spirit::insert;
using json_spirit::Object;
using json_spirit::skip_empty;
using json_spirit::skip_if;
using json_spirit::Value;

struct Skip_case {
  const char* name;
  // Writes the member "m" through a tag.
  std::function<void(Object&)> write;
  // What "m" becomes; empty when the tag leaves the object alone.
  std::optional<Value> written;
};

std::vector<Skip_case> skip_cases() {
  return {
      {"skip_if on a zero int",
       [](Object& o) {
         const int f = 0;
         insert(o)("m", f | skip_if(!f));
       },
       std::nullopt},
      {"skip_if on a non-zero int",
       [](Object& o) {
         const int f = 60;
         insert(o)("m", f | skip_if(!f));
       },
       Value(60)},
      {"skip_if true on an int rvalue", [](Object& o) { insert(o)("m", 7 | skip_if(true)); },
       std::nullopt},
      {"skip_if false on an int rvalue", [](Object& o) { insert(o)("m", 7 | skip_if(false)); },
       Value(7)},
      {"skip_if false on a text",
       [](Object& o) {
         const std::string s = "t";
         insert(o)("m", s | skip_if(false));
       },
       Value(std::string("t"))},
      {"skip_empty on an empty text",
       [](Object& o) {
         const std::string s;
         insert(o)("m", skip_empty(s));
       },
       std::nullopt},
      {"skip_empty on a text",
       [](Object& o) {
         const std::string s = "q35";
         insert(o)("m", skip_empty(s));
       },
       Value(std::string("q35"))},
      {"skip_empty on an empty array",
       [](Object& o) {
         Array a;
         insert(o)("m", skip_empty(a));
       },
       std::nullopt},
      {"skip_empty on an array",
       [](Object& o) {
         Array a{Value(1)};
         insert(o)("m", skip_empty(a));
       },
       Value(Array{Value(1)})},
      {"skip_empty on an empty object",
       [](Object& o) {
         const Object inner;
         insert(o)("m", skip_empty(inner));
       },
       std::nullopt},
      {"skip_empty on an object",
       [](Object& o) {
         const Object inner{{"k", Value(true)}};
         insert(o)("m", skip_empty(inner));
       },
       Value(Object{{"k", Value(true)}})},
      {"skip_empty on an array rvalue",
       [](Object& o) { insert(o)("m", skip_empty(Array{Value("x")})); }, Value(Array{Value("x")})},
  };
}

TEST(InsertSkip, ATagDecidesAloneWhetherTheMemberIsWritten) {
  for (const Skip_case& c : skip_cases()) {
    SCOPED_TRACE(c.name);
    Object fresh;
    c.write(fresh);
    // A skipped member is left out altogether, never written as "" or 0.
    ASSERT_EQ(fresh.count("m"), c.written ? 1U : 0U);
    if (c.written) {
      EXPECT_EQ(fresh.at("m"), *c.written);
    }

    // A skipped tag does not touch a member of that key that exists.
    Object existing{{"m", Value("before")}};
    c.write(existing);
    EXPECT_EQ(existing.at("m"), c.written.value_or(Value("before")));
  }
}

TEST(InsertSkip, ATagRefersToTheCallersVariableInsteadOfCopyingIt) {
  std::string s = "a";
  const auto tag = skip_empty(s);
  EXPECT_EQ(&tag.value, &s);
  EXPECT_TRUE(tag.valid);

  const int n = 3;
  const auto int_tag = n | skip_if(false);
  EXPECT_EQ(&int_tag.value, &n);
}

}  // namespace

#include "module/json_spirit/value_containers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/json/value.h"
#include "insert_json_text.h"

namespace {

using insert_views_test::json;
using insert_views_test::same_json;
using json_spirit::Value;

struct Container_case {
  const char* name;
  // Turns the value into a container and gives the container's address.
  std::function<const void*(Value&)> convert;
  const char* before;
  const char* after;
};

TEST(ValueContainers, ReplaceWhatTheValueHeldOrKeepAContainerOfTheirKind) {
  const auto object = [](Value& v) -> const void* { return &json_spirit::to_object(v); };
  const auto array = [](Value& v) -> const void* { return &json_spirit::to_array(v); };
  const auto new_object = [](Value& v) -> const void* { return &json_spirit::to_new_object(v); };
  const auto new_array = [](Value& v) -> const void* { return &json_spirit::to_new_array(v); };
  const std::vector<Container_case> cases = {
      {"to_object on a number", object, "42", "{}"},
      {"to_object on null", object, "null", "{}"},
      {"to_object on an array", object, "[1]", "{}"},
      {"to_object on an object", object, R"({"a": 1})", R"({"a": 1})"},
      {"to_array on a text", array, R"("t")", "[]"},
      {"to_array on an object", array, R"({"a": 1})", "[]"},
      {"to_array on an array", array, "[1, 2]", "[1, 2]"},
      {"to_new_object on an object", new_object, R"({"a": 1})", "{}"},
      {"to_new_object on an array", new_object, "[1]", "{}"},
      {"to_new_array on an array", new_array, "[1, 2]", "[]"},
      {"to_new_array on a bool", new_array, "true", "[]"},
  };
  for (const Container_case& c : cases) {
    SCOPED_TRACE(c.name);
    Value v = json(c.before);
    const void* container = c.convert(v);
    EXPECT_TRUE(same_json(v, c.after));
    // The container given back is the one the value holds, ready to be written.
    const void* held = v.type() == json_spirit::obj_type ? static_cast<const void*>(&v.get_obj())
                                                         : static_cast<const void*>(&v.get_array());
    EXPECT_EQ(container, held);
  }
}

}  // namespace

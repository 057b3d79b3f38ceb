// Texts and values nested to a chosen depth, for the depth limits.
#pragma once

#include <string>

#include "host/json/value.h"

namespace json_test {

// "[[...]]" with `levels` arrays.
inline std::string nested_arrays_text(int levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

// {"k": {"k": ... {}}} with `levels` objects.
inline json_spirit::Value nested_objects(int levels) {
  json_spirit::Value root;
  json_spirit::Value* inner = &root;
  for (int i = 1; i < levels; ++i)
    inner = &inner->to_object()["k"];
  inner->to_object();
  return root;
}

}  // namespace json_test

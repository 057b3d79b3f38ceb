// Reading the required members of a request body, with a message that says what a member
// should have been.
#pragma once

#include <string>

#include "host/json/object_get.h"
#include "host/json/value.h"

// Reads `key` into `out`; false with `error` naming the key and `kind` ("a text") when it is
// missing or holds another kind.
template <typename T>
bool required_member(const json_spirit::Object& obj, const char* key, const char* kind, T& out,
                     std::string& error) {
  if (json_spirit::object_get(obj, key, out))
    return true;
  error = std::string("\"") + key + "\" is required and must be " + kind;
  return false;
}

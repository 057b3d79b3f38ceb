// Turning a value into the container a writer fills: its JSON form starts as whatever the
// value held (often null) and must become an object or an array first.
#pragma once

#include "host/json/value.h"

namespace json_spirit {

// The object the value holds, or a new empty one in place of whatever it held.
inline Object& to_object(Value& value) {
  return value.to_object();
}

// The array the value holds, or a new empty one in place of whatever it held.
inline Array& to_array(Value& value) {
  return value.to_array();
}

// An empty object in place of whatever the value held. An object already there is emptied
// rather than replaced, so that an inserter referring to it (an Object_Maker's) stays valid.
inline Object& to_new_object(Value& value) {
  Object& obj = value.to_object();
  obj.clear();
  return obj;
}

// An empty array in place of whatever the value held.
inline Array& to_new_array(Value& value) {
  return value.to_new_array();
}

}  // namespace json_spirit

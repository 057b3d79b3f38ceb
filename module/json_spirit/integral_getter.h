// Reading integral and enumeration members of any width. The host keeps every JSON integer as
// a signed or unsigned 64-bit number; these narrow it to the field's own type.
//
// A number that does not fit its field is refused, never wrapped: a port of 65536 kept to its
// low 16 bits would connect to port 0, and 70000 to 4464, somewhere the operator never named.
// The throwing form reports such a member by its key like a missing one; the plain form leaves
// the target as it was. Both refuse the same numbers, so a required and an optional reading of
// one document agree.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "host/json/object_get.h"
#include "host/json/value.h"
#include "module/json_spirit/integral_range.h"

namespace json_spirit {

template <Integral_target T, std::integral Wide>
T narrow_or_throw(const std::string& key, Wide n) {
  // Named by the key only: the number may come from a document that is not ours to log.
  if (!integral_fits<T>(n))
    throw std::range_error("key \"" + key + "\" is out of range");
  return static_cast<T>(n);
}

// Enumerations are read as unsigned numbers: none of ours has a negative value.
template <Integral_target T, bool Signed = std::is_signed_v<T>>
struct Integral_Getter {
  static T object_get_or_throw(const Object& obj, const std::string& key) {
    return narrow_or_throw<T>(key, object_get_uint64_or_throw(obj, key));
  }
};

template <Integral_target T>
struct Integral_Getter<T, true> {
  static T object_get_or_throw(const Object& obj, const std::string& key) {
    return narrow_or_throw<T>(key, object_get_int64_or_throw(obj, key));
  }
};

// For the integral types the host has no getter of (unsigned short, enumerations): true and
// the member when it is an integer that fits; otherwise false and `out` unchanged. The host's
// own overloads stay the better match for the types they take.
template <Integral_target T>
bool object_get(const Object& obj, const std::string& key, T& out) {
  int64_t wide = 0;
  if (!object_get(obj, key, wide) || !integral_fits<T>(wide))
    return false;
  out = static_cast<T>(wide);
  return true;
}

// An optional member that is missing or refused is no failure: the target keeps its default.
template <Integral_target T>
void object_get_may_throw(const Object& obj, const std::string& key, T& target, bool throwing) {
  if (throwing) {
    target = Integral_Getter<T>::object_get_or_throw(obj, key);
  } else {
    object_get(obj, key, target);
  }
}

}  // namespace json_spirit

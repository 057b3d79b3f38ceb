/*
 * Turns the throwing getters of Value into reads that answer true or false. Each typed overload
 * tests the kind before it calls the matching getter, so a mismatch returns early and out is
 * written only on success. The integer overloads share get_integer, which adds a range check for
 * the target type.
 */
#include "host/json/value_get.h"

#include <utility>

namespace json_spirit {

namespace {

// is_uint64 decides which getter to call, because get_int64 would throw on an unsigned number
// above its range. in_range then compares true values: -1 is refused for an unsigned T, and so is
// 4294967296 when T has 32 bits.
template <typename T>
bool get_integer(const Value& v, T& out) {
  if (v.type() != int_type)
    return false;
  if (v.is_uint64()) {
    const uint64_t u = v.get_uint64();
    if (!std::in_range<T>(u))
      return false;
    out = static_cast<T>(u);
    return true;
  }
  const int64_t i = v.get_int64();
  if (!std::in_range<T>(i))
    return false;
  out = static_cast<T>(i);
  return true;
}

}  // namespace

bool value_get(const Value& v, std::string& out) {
  if (v.type() != str_type)
    return false;
  out = v.get_str();
  return true;
}

bool value_get(const Value& v, secure_string& out) {
  if (v.type() == secure_str_type) {
    out = v.get_secure_str();
    return true;
  }
  if (v.type() == str_type) {
    const std::string& text = v.get_str();
    // Passing the size keeps any zero bytes inside the text.
    out.assign(text.data(), text.size());
    return true;
  }
  return false;
}

bool value_get(const Value& v, bool& out) {
  if (v.type() != bool_type)
    return false;
  out = v.get_bool();
  return true;
}

bool value_get(const Value& v, int& out) {
  return get_integer(v, out);
}
bool value_get(const Value& v, long& out) {
  return get_integer(v, out);
}
bool value_get(const Value& v, long long& out) {
  return get_integer(v, out);
}
bool value_get(const Value& v, unsigned& out) {
  return get_integer(v, out);
}
bool value_get(const Value& v, unsigned long& out) {
  return get_integer(v, out);
}
bool value_get(const Value& v, unsigned long long& out) {
  return get_integer(v, out);
}

// This widening goes one way: the integer overloads refuse a real, even one such as 2.0.
bool value_get(const Value& v, double& out) {
  if (v.type() != real_type && v.type() != int_type)
    return false;
  out = v.get_real();
  return true;
}

bool value_get(const Value& v, Value& out) {
  out = v;
  return true;
}

bool value_get(const Value& v, Object& out) {
  if (v.type() != obj_type)
    return false;
  out = v.get_obj();
  return true;
}

bool value_get(const Value& v, Array& out) {
  if (v.type() != array_type)
    return false;
  out = v.get_array();
  return true;
}

// The pointer forms hand out addresses inside v, so v must outlive them; a temporary argument
// would leave them dangling.
bool value_get(const Value& v, const Value*& out) {
  out = &v;
  return true;
}

bool value_get(const Value& v, const Object*& out) {
  if (v.type() != obj_type)
    return false;
  out = &v.get_obj();
  return true;
}

bool value_get(const Value& v, const Array*& out) {
  if (v.type() != array_type)
    return false;
  out = &v.get_array();
  return true;
}

// A secure string is refused, since no std::string is stored whose address could be given.
bool value_get(const Value& v, const std::string*& out) {
  if (v.type() != str_type)
    return false;
  out = &v.get_str();
  return true;
}

}  // namespace json_spirit

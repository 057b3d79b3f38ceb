// The host's JSON document model: a Value is null, an object, an array, a text,
// a secret text, a bool, an integer (held signed or unsigned) or a real.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "host/base/secure_memory.h"
#include "host/host_api.h"
#include "host/json/box.h"

namespace json_spirit {

enum Value_type {
  obj_type = 0,
  array_type = 1,
  str_type = 2,
  secure_str_type = 3,
  bool_type = 4,
  int_type = 5,
  real_type = 6,
  null_type = 7
};

// Kind names used in error messages ("object", "secure string", "integer"...).
PELLAR_HOST_API const char* type_name(Value_type type);

class Value;
using Object = std::map<std::string, Value>;
using Array = std::vector<Value>;

class PELLAR_HOST_API Value {
 public:
  Value();
  // A null C string gives a null value rather than undefined behaviour.
  Value(const char* text);
  Value(const std::string& text);
  Value(std::string&& text);
  Value(const secure_string& text);
  Value(secure_string&& text);
  Value(const Object& object);
  Value(Object&& object);
  Value(const Array& array);
  Value(Array&& array);
  Value(bool b);
  Value(int i);
  Value(long i);
  Value(long long i);
  Value(unsigned u);
  Value(unsigned long u);
  Value(unsigned long long u);
  Value(double d);
  Value(std::nullptr_t);
  // Any other pointer would otherwise become a bool without a word.
  template <typename T>
  requires(!std::is_same_v<std::remove_cv_t<T>, char>) Value(T*)
  = delete;

  Value(const Value& other);
  // The source is left null.
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value();

  // Signed and unsigned integers are equal when their numbers are; an integer
  // never equals a real, and a secret text never equals a plain one.
  bool operator==(const Value& other) const;

  Value_type type() const;
  bool is_null() const;
  // True only for an integer held unsigned (one beyond the signed range, or
  // built from an unsigned type).
  bool is_uint64() const;

  // Each throws std::runtime_error naming the expected and the actual kind.
  const Object& get_obj() const;
  Object& get_obj();
  const Array& get_array() const;
  Array& get_array();
  const std::string& get_str() const;
  const secure_string& get_secure_str() const;
  bool get_bool() const;
  // The integer getters also throw when the number does not fit.
  int get_int() const;
  int64_t get_int64() const;
  uint64_t get_uint64() const;
  // Also accepts an integer.
  double get_real() const;

  // Makes this an empty object unless it already is one.
  Object& to_object();
  // Makes this an empty array, whatever it held.
  Array& to_new_array();
  // Makes this an empty array unless it already is one.
  Array& to_array();

  static const Value null;

 private:
  // The alternatives are in Value_type order, then the unsigned integer.
  using Storage = std::variant<Box<Object>, Box<Array>, std::string, secure_string, bool, int64_t,
                               double, std::monostate, uint64_t>;
  Storage v_;
};

}  // namespace json_spirit

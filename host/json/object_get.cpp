/*
 * Looks up a key in an Object and reads the member in one of three styles. The copying and pointer
 * forms go through get_member, which leaves the kind and range checks to the value_get overloads
 * and turns failure into false or null. The throwing forms go through member and member_of_kind,
 * which call fail with the key and a fixed phrase. Returned pointers and references lead into the
 * Object itself, so they must not outlive it.
 */
#include "host/json/object_get.h"

#include <stdexcept>
#include <utility>

#include "host/json/value_get.h"

namespace json_spirit {

namespace {

// The type of out picks the value_get overload, and so the kind that is accepted. A missing key
// ends the test before value_get runs, which leaves out as it was.
template <typename T>
bool get_member(const Object& obj, const std::string& key, T& out) {
  const auto it = obj.find(key);
  return it != obj.end() && value_get(it->second, out);
}

// Being noreturn, this lets callers carry on after the call as if the check had passed, with no
// return of their own.
[[noreturn]] void fail(const std::string& key, const char* what) {
  throw std::runtime_error("key \"" + key + "\" " + what);
}

// The member or an exception; and a second one when it has the wrong kind.
const Value& member(const Object& obj, const std::string& key) {
  const auto it = obj.find(key);
  if (it == obj.end())
    fail(key, "is missing");
  return it->second;
}

// The kinds must match exactly, so a secure string is refused where str_type is wanted.
// Value::type gives int_type for signed and unsigned integers alike, so both pass as integers
// here.
const Value& member_of_kind(const Object& obj, const std::string& key, Value_type kind,
                            const char* kind_error) {
  const Value& v = member(obj, key);
  if (v.type() != kind)
    fail(key, kind_error);
  return v;
}

}  // namespace

bool object_get(const Object& obj, const std::string& key, std::string& out) {
  return get_member(obj, key, out);
}
bool object_get(const Object& obj, const std::string& key, secure_string& out) {
  return get_member(obj, key, out);
}
bool object_get(const Object& obj, const std::string& key, bool& out) {
  return get_member(obj, key, out);
}
bool object_get(const Object& obj, const std::string& key, int& out) {
  return get_member(obj, key, out);
}
bool object_get(const Object& obj, const std::string& key, long& out) {
  return get_member(obj, key, out);
}
bool object_get(const Object& obj, const std::string& key, long long& out) {
  return get_member(obj, key, out);
}
bool object_get(const Object& obj, const std::string& key, unsigned& out) {
  return get_member(obj, key, out);
}
bool object_get(const Object& obj, const std::string& key, unsigned long& out) {
  return get_member(obj, key, out);
}
bool object_get(const Object& obj, const std::string& key, unsigned long long& out) {
  return get_member(obj, key, out);
}
bool object_get(const Object& obj, const std::string& key, double& out) {
  return get_member(obj, key, out);
}
bool object_get(const Object& obj, const std::string& key, Value& out) {
  return get_member(obj, key, out);
}
bool object_get(const Object& obj, const std::string& key, Object& out) {
  return get_member(obj, key, out);
}
bool object_get(const Object& obj, const std::string& key, Array& out) {
  return get_member(obj, key, out);
}

// int64_t is the same type as one of the integers overloaded above, so this shares their path:
// negative numbers pass, and one above the int64 range gives false.
bool object_get_time_t(const Object& obj, const std::string& key, int64_t& out) {
  return get_member(obj, key, out);
}

// A secure string gives null too, because its kind is not str_type.
const std::string* object_get_str(const Object& obj, const std::string& key) {
  const std::string* p = nullptr;
  return get_member(obj, key, p) ? p : nullptr;
}
// as_const selects the const overload. Without it the call would resolve to this same function and
// recurse without end. The array and object forms below rely on the same step.
std::string* object_get_str(Object& obj, const std::string& key) {
  // The object is ours to change, so its members are too.
  return const_cast<std::string*>(object_get_str(std::as_const(obj), key));
}

const Array* object_get_array(const Object& obj, const std::string& key) {
  const Array* p = nullptr;
  return get_member(obj, key, p) ? p : nullptr;
}
Array* object_get_array(Object& obj, const std::string& key) {
  return const_cast<Array*>(object_get_array(std::as_const(obj), key));
}

const Object* object_get_object(const Object& obj, const std::string& key) {
  const Object* p = nullptr;
  return get_member(obj, key, p) ? p : nullptr;
}
Object* object_get_object(Object& obj, const std::string& key) {
  return const_cast<Object*>(object_get_object(std::as_const(obj), key));
}

// No kind is checked, so a key that holds JSON null gives a real address and only a missing key
// gives nullptr.
const Value* object_get_value(const Object& obj, const std::string& key) {
  const auto it = obj.find(key);
  return it == obj.end() ? nullptr : &it->second;
}
Value* object_get_value(Object& obj, const std::string& key) {
  const auto it = obj.find(key);
  return it == obj.end() ? nullptr : &it->second;
}

const std::string& object_get_str_or_throw(const Object& obj, const std::string& key) {
  return member_of_kind(obj, key, str_type, "is not a string").get_str();
}

bool object_get_bool_or_throw(const Object& obj, const std::string& key) {
  return member_of_kind(obj, key, bool_type, "is not a bool").get_bool();
}

const Array& object_get_array_or_throw(const Object& obj, const std::string& key) {
  return member_of_kind(obj, key, array_type, "is not an array").get_array();
}

const Object& object_get_object_or_throw(const Object& obj, const std::string& key) {
  return member_of_kind(obj, key, obj_type, "is not an object").get_obj();
}

// Only a missing key throws; a member that is null is returned like any other.
const Value& object_get_value_or_throw(const Object& obj, const std::string& key) {
  return member(obj, key);
}

// There are two separate failures. A real such as 3.0 is "not an integer", while
// 9223372036854775808, held unsigned, passes the kind check and is then refused by value_get as
// out of range.
int64_t object_get_int64_or_throw(const Object& obj, const std::string& key) {
  const Value& v = member_of_kind(obj, key, int_type, "is not an integer");
  int64_t out = 0;
  if (!value_get(v, out))
    fail(key, "is out of range for int64");
  return out;
}

// Here the range failure comes from negative numbers: -1 is an integer, but value_get refuses it
// for an unsigned target.
uint64_t object_get_uint64_or_throw(const Object& obj, const std::string& key) {
  const Value& v = member_of_kind(obj, key, int_type, "is not an integer");
  uint64_t out = 0;
  if (!value_get(v, out))
    fail(key, "is out of range for uint64");
  return out;
}

}  // namespace json_spirit

/*
 * Implements Value as a variant whose index is the real tag: getters, comparison and type() all
 * work from v_.index(). An integer may sit in a signed or an unsigned slot, and type() hides the
 * difference, so code that reads an integer must handle both slots. Getters check the tag before
 * touching the content and throw through wrong_kind or out_of_range. Assignment goes through a
 * temporary, so that a value can be replaced by one of its own descendants.
 */
#include "host/json/value.h"

#include <limits>
#include <stdexcept>
#include <utility>

namespace json_spirit {

namespace {

// These are positions in Value::Storage, and the first eight also equal the Value_type numbers,
// which type() relies on for its cast. A change of order must be made in all three places.
// uint_index comes last because it has no Value_type of its own.
enum Index : size_t {
  obj_index = 0,
  array_index,
  str_index,
  secure_str_index,
  bool_index,
  int_index,
  real_index,
  null_index,
  uint_index
};

[[noreturn]] void wrong_kind(Value_type expected, Value_type actual) {
  // Only the kinds: the value itself may be a secret.
  throw std::runtime_error(std::string("json value: expected ") + type_name(expected) + ", found " +
                           type_name(actual));
}

[[noreturn]] void out_of_range(const char* target) {
  throw std::runtime_error(std::string("json value: integer out of range for ") + target);
}

}  // namespace

const char* type_name(Value_type type) {
  switch (type) {
    case obj_type:
      return "object";
    case array_type:
      return "array";
    case str_type:
      return "string";
    case secure_str_type:
      return "secure string";
    case bool_type:
      return "bool";
    case int_type:
      return "integer";
    case real_type:
      return "real";
    case null_type:
      return "null";
  }
  // Reached only when a number outside the enumerators was cast to Value_type.
  return "unknown";
}

const Value Value::null;

Value::Value() : v_(std::monostate{}) {}
// The value starts out null, so a null pointer needs no further work. The text is read up to its
// first zero byte; text with zero bytes inside needs the std::string form.
Value::Value(const char* text) : v_(std::monostate{}) {
  if (text != nullptr)
    v_.emplace<std::string>(text);
}
Value::Value(const std::string& text) : v_(text) {}
Value::Value(std::string&& text) : v_(std::move(text)) {}
Value::Value(const secure_string& text) : v_(text) {}
Value::Value(secure_string&& text) : v_(std::move(text)) {}
Value::Value(const Object& object) : v_(Box<Object>(object)) {}
Value::Value(Object&& object) : v_(Box<Object>(std::move(object))) {}
Value::Value(const Array& array) : v_(Box<Array>(array)) {}
Value::Value(Array&& array) : v_(Box<Array>(std::move(array))) {}
Value::Value(bool b) : v_(b) {}
// Naming int64_t picks the variant's slot outright instead of leaving it to conversion rules among
// bool, the two integers and double. The braces also reject a narrowing conversion at compile
// time.
Value::Value(int i) : v_(int64_t{i}) {}
Value::Value(long i) : v_(int64_t{i}) {}
Value::Value(long long i) : v_(int64_t{i}) {}
// Unsigned sources keep the unsigned slot even when small: Value(5u) reports is_uint64, yet equals
// Value(5).
Value::Value(unsigned u) : v_(uint64_t{u}) {}
Value::Value(unsigned long u) : v_(uint64_t{u}) {}
Value::Value(unsigned long long u) : v_(uint64_t{u}) {}
Value::Value(double d) : v_(d) {}
Value::Value(std::nullptr_t) : v_(std::monostate{}) {}

Value::Value(const Value& other) = default;
// Moving a variant does not change the source's index, and a moved number is merely copied, so the
// source has to be set to null explicitly.
Value::Value(Value&& other) noexcept : v_(std::move(other.v_)) {
  other.v_ = std::monostate{};
}

// Copying is the step that may throw, and it comes before any change, so a failed copy leaves this
// value as it was.
Value& Value::operator=(const Value& other) {
  // Through a copy: other may live inside this value.
  Value copy(other);
  return *this = std::move(copy);
}

// With v = std::move(v.get_array()[0]), the element is safe in taken before the array holding it
// goes. Moving a value onto itself also keeps its content, which goes out to taken and comes back.
Value& Value::operator=(Value&& other) noexcept {
  // Take other out first: it may live inside this value, which the
  // assignment destroys.
  Value taken(std::move(other));
  v_ = std::move(taken.v_);
  return *this;
}

Value::~Value() = default;

// Mixed signedness is settled first, since those indexes differ although the numbers may match.
// cmp_equal compares the true numbers: a plain == would convert -1 to unsigned and find it equal
// to 18446744073709551615.
bool Value::operator==(const Value& other) const {
  const size_t a = v_.index();
  const size_t b = other.v_.index();
  if (a == int_index && b == uint_index)
    return std::cmp_equal(std::get<int_index>(v_), std::get<uint_index>(other.v_));
  if (a == uint_index && b == int_index)
    return std::cmp_equal(std::get<uint_index>(v_), std::get<int_index>(other.v_));
  if (a != b)
    return false;
  // Both sides hold the same slot from here on, so no std::get can throw. Objects and arrays
  // compare by content, member by member through this operator. A real that is NaN is unequal even
  // to itself.
  switch (a) {
    case obj_index:
      return std::get<obj_index>(v_).get() == std::get<obj_index>(other.v_).get();
    case array_index:
      return std::get<array_index>(v_).get() == std::get<array_index>(other.v_).get();
    case str_index:
      return std::get<str_index>(v_) == std::get<str_index>(other.v_);
    case secure_str_index:
      return std::get<secure_str_index>(v_) == std::get<secure_str_index>(other.v_);
    case bool_index:
      return std::get<bool_index>(v_) == std::get<bool_index>(other.v_);
    case int_index:
      return std::get<int_index>(v_) == std::get<int_index>(other.v_);
    case real_index:
      return std::get<real_index>(v_) == std::get<real_index>(other.v_);
    case uint_index:
      return std::get<uint_index>(v_) == std::get<uint_index>(other.v_);
    default:
      return true;  // both null
  }
}

// The unsigned slot has to be caught before the cast, because its index matches no Value_type.
Value_type Value::type() const {
  return v_.index() == uint_index ? int_type : static_cast<Value_type>(v_.index());
}

bool Value::is_null() const {
  return v_.index() == null_index;
}
bool Value::is_uint64() const {
  return v_.index() == uint_index;
}

const Object& Value::get_obj() const {
  if (v_.index() != obj_index)
    wrong_kind(obj_type, type());
  return std::get<obj_index>(v_).get();
}

Object& Value::get_obj() {
  if (v_.index() != obj_index)
    wrong_kind(obj_type, type());
  return std::get<obj_index>(v_).get();
}

const Array& Value::get_array() const {
  if (v_.index() != array_index)
    wrong_kind(array_type, type());
  return std::get<array_index>(v_).get();
}

Array& Value::get_array() {
  if (v_.index() != array_index)
    wrong_kind(array_type, type());
  return std::get<array_index>(v_).get();
}

const std::string& Value::get_str() const {
  if (v_.index() != str_index)
    wrong_kind(str_type, type());
  return std::get<str_index>(v_);
}

const secure_string& Value::get_secure_str() const {
  if (v_.index() != secure_str_index)
    wrong_kind(secure_str_type, type());
  return std::get<secure_str_index>(v_);
}

bool Value::get_bool() const {
  if (v_.index() != bool_index)
    wrong_kind(bool_type, type());
  return std::get<bool_index>(v_);
}

// Either slot may hold a number that fits, so both are tried. With a 32-bit int, 3000000000 throws
// instead of wrapping to a negative number.
int Value::get_int() const {
  if (v_.index() == int_index) {
    const int64_t i = std::get<int_index>(v_);
    if (!std::in_range<int>(i))
      out_of_range("int");
    return static_cast<int>(i);
  }
  if (v_.index() == uint_index) {
    const uint64_t u = std::get<uint_index>(v_);
    if (!std::in_range<int>(u))
      out_of_range("int");
    return static_cast<int>(u);
  }
  wrong_kind(int_type, type());
}

// Only the unsigned slot needs a range check: 7 held unsigned comes back as 7, but
// 9223372036854775808 is one too large and throws.
int64_t Value::get_int64() const {
  if (v_.index() == int_index)
    return std::get<int_index>(v_);
  if (v_.index() == uint_index) {
    const uint64_t u = std::get<uint_index>(v_);
    if (!std::in_range<int64_t>(u))
      out_of_range("int64");
    return static_cast<int64_t>(u);
  }
  wrong_kind(int_type, type());
}

// A signed number fails only when negative, as every non-negative int64_t fits in uint64_t.
uint64_t Value::get_uint64() const {
  if (v_.index() == uint_index)
    return std::get<uint_index>(v_);
  if (v_.index() == int_index) {
    const int64_t i = std::get<int_index>(v_);
    if (i < 0)
      out_of_range("uint64");
    return static_cast<uint64_t>(i);
  }
  wrong_kind(int_type, type());
}

// Integers beyond 2^53 may be rounded: 9007199254740993 comes back as 9007199254740992.
double Value::get_real() const {
  switch (v_.index()) {
    case real_index:
      return std::get<real_index>(v_);
    case int_index:
      return static_cast<double>(std::get<int_index>(v_));
    case uint_index:
      return static_cast<double>(std::get<uint_index>(v_));
    default:
      wrong_kind(real_type, type());
  }
}

// Existing members stay, so repeated calls can fill one object key by key. Any other content is
// dropped, along with whatever references led into it.
Object& Value::to_object() {
  if (v_.index() != obj_index)
    v_ = Box<Object>(Object{});
  return std::get<obj_index>(v_).get();
}

// The assignment is unconditional: items of an earlier array are destroyed, and references to them
// no longer hold. to_array is the form that keeps them for appending.
Array& Value::to_new_array() {
  v_ = Box<Array>(Array{});
  return std::get<array_index>(v_).get();
}

Array& Value::to_array() {
  if (v_.index() != array_index)
    v_ = Box<Array>(Array{});
  return std::get<array_index>(v_).get();
}

}  // namespace json_spirit

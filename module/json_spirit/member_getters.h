// Members taken whole (text, array, object, any value): by address or, in the throwing form,
// as the stored value itself.
#pragma once

#include <concepts>
#include <string>
#include <type_traits>
#include <utility>

#include "host/json/object_get.h"
#include "host/json/value.h"
#include "host/json/value_get.h"

namespace json_spirit {

// The kinds of member whose stored value has an address of its own.
template <typename T>
concept Member_kind = std::same_as<T, std::string> || std::same_as<T, Array> ||
    std::same_as<T, Object> || std::same_as<T, Value>;

// A member the throwing getters give: one of those, or a bool (by value).
template <typename T>
concept Required_kind = Member_kind<T> || std::same_as<T, bool>;

template <typename O>
concept Object_ref = std::same_as<std::remove_const_t<O>, Object>;

// The stored member, or the host's exception naming the key when it is missing or of another
// kind. A reference into the object, except for a bool.
template <Required_kind T>
decltype(auto) object_get_member_or_throw(const Object& obj, const std::string& key) {
  if constexpr (std::same_as<T, std::string>) {
    return object_get_str_or_throw(obj, key);
  } else if constexpr (std::same_as<T, bool>) {
    return object_get_bool_or_throw(obj, key);
  } else if constexpr (std::same_as<T, Array>) {
    return object_get_array_or_throw(obj, key);
  } else if constexpr (std::same_as<T, Object>) {
    return object_get_object_or_throw(obj, key);
  } else {
    return object_get_value_or_throw(obj, key);
  }
}

// The stored member's address (const when the object is), or null when it is missing or of
// another kind: object_get_any_ptr<Array>(obj, "disks").
template <Member_kind T, Object_ref O>
auto* object_get_any_ptr(O& obj, const std::string& key) {
  using Ptr = std::conditional_t<std::is_const_v<O>, const T*, T*>;
  const Value* member = object_get_value(std::as_const(obj), key);
  const T* found = nullptr;
  if (member == nullptr || !value_get(*member, found))
    return Ptr{nullptr};
  // When the object is not const, its members are ours to change too.
  return const_cast<Ptr>(found);
}

// The member when the host's getter finds one of that kind, else the fallback:
// object_get_or_default(obj, "transport", "nbd") gives a std::string.
template <typename T = std::string>
T object_get_or_default(const Object& obj, const std::string& key,
                        const std::type_identity_t<T>& fallback) {
  T out = fallback;
  object_get(obj, key, out);
  return out;
}

}  // namespace json_spirit

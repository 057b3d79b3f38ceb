// What the inserters share: how a C++ value becomes the JSON value of a member, and the
// chained call (key, value) that every builder offers.
#pragma once

#include <string>
#include <type_traits>
#include <utility>

#include "host/json/value.h"
#include "module/json_spirit/skip_tags.h"

namespace json_spirit {

// Enumerations (Task_Base::Error and its like) are written as their number: peers read the
// result codes as integers. Everything else goes to the Value constructor of its own type,
// so a text literal stays a text (it never decays to a bool) and an unsigned number stays
// unsigned. Pointers other than texts do not compile, by the Value's own rule.
template <typename T>
Value to_value(T&& value) {
  using Plain = std::remove_cvref_t<T>;
  if constexpr (std::is_enum_v<Plain>) {
    return Value(static_cast<std::underlying_type_t<Plain>>(value));
  } else {
    return Value(std::forward<T>(value));
  }
}

// What a member can be made from: a type that Value has a constructor for, an enumeration,
// or a tag of either. Anything else (a pointer that is not a text) fails at the call.
template <typename T>
concept Plain_Member_Source =
    std::is_enum_v<std::remove_cvref_t<T>> || std::is_constructible_v<Value, T>;

template <typename T>
concept Member_Source = Plain_Member_Source<T> || requires {
  requires Skip_Tag<std::remove_cvref_t<T>>;
  requires Plain_Member_Source<typename std::remove_cvref_t<T>::held_type>;
};

// Hands `store` the member's value, or does nothing for a tag that says to leave it out.
// The value is built before `store` runs, so a member may be filled from the very object or
// document it is written into (the copy is taken before the key exists).
template <typename Store, Member_Source T>
void store_member(Store&& store, T&& value) {
  using Plain = std::remove_cvref_t<T>;
  if constexpr (Skip_Tag<Plain>) {
    if (value.valid)
      store(to_value(std::forward<typename Plain::held_type>(value.value)));
  } else {
    store(to_value(std::forward<T>(value)));
  }
}

// The chained call of a builder: Derived provides put(key, value). An lvalue builder gives
// itself back by reference, a temporary one as an rvalue, so that
// insert(o)("id", id)("name", name) chains on the temporary without copying it.
template <typename Derived>
class Member_Chain {
 public:
  template <Member_Source T>
  Derived& operator()(const std::string& key, T&& value) & {
    self().put(key, std::forward<T>(value));
    return self();
  }
  template <Member_Source T>
  Derived&& operator()(const std::string& key, T&& value) && {
    self().put(key, std::forward<T>(value));
    return std::move(self());
  }

 private:
  Derived& self() { return static_cast<Derived&>(*this); }
};

}  // namespace json_spirit

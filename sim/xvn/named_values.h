// Enumerations written as names (in JSON, in the saved state): a table of value and name
// pairs and the two look-ups over it.
#pragma once

#include <cstddef>
#include <string_view>

template <typename E>
struct Named {
  E value;
  const char* name;
};

// The value named `name`; false when the table has no such name.
template <typename E, size_t N>
bool value_of(const Named<E> (&table)[N], std::string_view name, E& out) {
  for (const Named<E>& n : table) {
    if (name == n.name) {
      out = n.value;
      return true;
    }
  }
  return false;
}

// The name of `value`; `fallback` when the table does not name it.
template <typename E, size_t N>
const char* name_of(const Named<E> (&table)[N], E value, const char* fallback) {
  for (const Named<E>& n : table)
    if (n.value == value)
      return n.name;
  return fallback;
}

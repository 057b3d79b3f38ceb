// Decimal texts of the counts that internal checks print.
#pragma once

#include <concepts>
#include <string>

namespace vorx {

inline std::string to_string(int v) {
  return std::to_string(v);
}

inline std::string to_string(unsigned int v) {
  return std::to_string(v);
}

template <typename T>
concept Check_Number = std::same_as<T, int> || std::same_as<T, unsigned int>;

// The decimal text of `v` between `prefix` and `suffix` (null counts as empty), or the empty
// text when `text` already reads as that number: a check message then shows the value of a
// named operand ("limit_per_owner(0)") and adds nothing after a literal one ("1").
template <Check_Number T>
std::string to_string_if_ne(T v, const char* text, const char* prefix, const char* suffix) {
  std::string digits = to_string(v);
  if (text && digits == text)
    return std::string();
  return std::string(prefix ? prefix : "") + digits + (suffix ? suffix : "");
}

template <Check_Number T>
std::string to_string_for_vorx_check_macro(T v, const char* text) {
  return to_string_if_ne(v, text, "(", ")");
}

}  // namespace vorx

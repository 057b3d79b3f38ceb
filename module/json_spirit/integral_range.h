// The numbers an integral or enumeration field may take.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

#include "host/task_base.h"

namespace json_spirit {

template <typename T>
concept Integral_number = std::integral<T> && !std::same_as<T, bool>;

template <typename T>
concept Integral_target = Integral_number<T> || std::is_enum_v<T>;

// An enumeration has no range of its own: each one read from JSON names its first and last
// value here, so that a number with no enumerator never becomes one.
template <Integral_target T>
struct Integral_Range;

template <Integral_number T>
struct Integral_Range<T> {
  static constexpr T first = std::numeric_limits<T>::min();
  static constexpr T last = std::numeric_limits<T>::max();
};

// A servant's answer code: anything else would be taken for a code the peer never sent.
template <>
struct Integral_Range<Task_Base::Error> {
  static constexpr int64_t first = Task_Base::CODE_SUCCESS;
  static constexpr int64_t last = Task_Base::CODE_FAILED_RETRY;
};

template <Integral_target T, std::integral Wide>
constexpr bool integral_fits(Wide n) {
  return std::cmp_greater_equal(n, Integral_Range<T>::first) &&
         std::cmp_less_equal(n, Integral_Range<T>::last);
}

}  // namespace json_spirit

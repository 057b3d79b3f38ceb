// Allocation that turns an out-of-memory condition into an empty result.
#pragma once

#include <memory>
#include <new>
#include <utility>

// A new T value-initialised from `args`, or empty when the memory isn't there. An exception
// from T's constructor propagates (the memory is released).
template <typename T, typename... Args>
std::unique_ptr<T> make_unique_nothrow(Args&&... args) {
  return std::unique_ptr<T>(new (std::nothrow) T(std::forward<Args>(args)...));
}

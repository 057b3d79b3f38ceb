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

// A new value-initialised T shared from one block, or empty when the memory isn't there. A
// std::bad_alloc from T's constructor counts as missing memory too; any other exception
// propagates.
template <typename T>
std::shared_ptr<T> make_shared_nothrow() {
  try {
    return std::make_shared<T>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

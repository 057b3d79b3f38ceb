/*
 * Replaces both non-throwing allocation operators with ones that forward to the throwing forms and
 * turn exceptions into null, unless a one-shot flag demands a failure.
 */
#include "tests/unit/module_job/nothrow_new_failure.h"

#include <new>

std::atomic<bool> fail_next_nothrow_new{false};

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  // exchange reads and clears the flag in one step, so one arming fails one allocation, even with
  // several threads allocating.
  if (fail_next_nothrow_new.exchange(false))
    return nullptr;
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (fail_next_nothrow_new.exchange(false))
    return nullptr;
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}

// Makes the next non-throwing allocation of this process fail, for the out-of-memory paths.
// The test binary exports its replacement of `operator new(size_t, nothrow_t)`, so the
// module loaded with dlopen uses it too.
#pragma once

#include <atomic>

extern std::atomic<bool> fail_next_nothrow_new;

struct Fail_Next_Nothrow_New {
  Fail_Next_Nothrow_New() { fail_next_nothrow_new = true; }
  ~Fail_Next_Nothrow_New() { fail_next_nothrow_new = false; }
};

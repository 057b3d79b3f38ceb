// Hooks into this test binary's replacements of the global operator new and delete: a
// failing next allocation, for the out-of-memory paths, and a watch on one heap block that
// records what the block held when it was handed back.
#pragma once

#include <cstddef>

// While one exists, the next allocation through operator new fails (the throwing form
// throws std::bad_alloc, the non-throwing one gives null).
struct Fail_Next_New {
  Fail_Next_New();
  ~Fail_Next_New();
};

// Watches the block at `block` (its first `size` bytes) until it is deleted.
class Freed_Block_Watch {
 public:
  Freed_Block_Watch(const void* block, size_t size);
  ~Freed_Block_Watch();
  Freed_Block_Watch(const Freed_Block_Watch&) = delete;
  Freed_Block_Watch& operator=(const Freed_Block_Watch&) = delete;

  bool freed() const;
  // True when every watched byte was zero at the moment the block was deleted.
  bool freed_zeroed() const;
};

#include "tests/support/allocation_hooks.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> fail_next{false};

// One watch at a time; the tests that watch run on the main thread.
std::atomic<const void*> watched{nullptr};
size_t watched_size = 0;
bool watched_freed = false;
bool watched_zeroed = false;

void* allocate(std::size_t size) noexcept {
  if (fail_next.exchange(false))
    return nullptr;
  return std::malloc(size ? size : 1);
}

void release(void* p) noexcept {
  if (p && p == watched.load()) {
    const unsigned char* bytes = static_cast<const unsigned char*>(p);
    watched_zeroed = true;
    for (size_t i = 0; i < watched_size; ++i)
      watched_zeroed = watched_zeroed && bytes[i] == 0;
    watched_freed = true;
    watched = nullptr;
  }
  std::free(p);
}

}  // namespace

Fail_Next_New::Fail_Next_New() {
  fail_next = true;
}

Fail_Next_New::~Fail_Next_New() {
  fail_next = false;
}

Freed_Block_Watch::Freed_Block_Watch(const void* block, size_t size) {
  watched_size = size;
  watched_freed = false;
  watched_zeroed = false;
  watched = block;
}

Freed_Block_Watch::~Freed_Block_Watch() {
  watched = nullptr;
}

bool Freed_Block_Watch::freed() const {
  return watched_freed;
}

bool Freed_Block_Watch::freed_zeroed() const {
  return watched_freed && watched_zeroed;
}

// The replacements. Every form that the tests' allocations reach is replaced together, so
// that a block always goes back to the allocator it came from (also under AddressSanitizer,
// whose runtime has its own operator new).
void* operator new(std::size_t size) {
  if (void* p = allocate(size))
    return p;
  throw std::bad_alloc();
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}

void operator delete(void* p) noexcept {
  release(p);
}

void operator delete(void* p, std::size_t) noexcept {
  release(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept {
  release(p);
}

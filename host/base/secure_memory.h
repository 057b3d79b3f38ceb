// Memory that holds secrets: wiped before it is handed back.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>

#include "host/host_api.h"

// A memset the compiler may not remove as a dead store.
PELLAR_HOST_API void* secure_memset(void* p, int c, size_t n);

// An allocator that zeroes every block before it frees it.
template <typename T>
struct secure_allocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = secure_allocator<U>;
  };
  secure_allocator() noexcept = default;
  secure_allocator(const secure_allocator&) noexcept = default;
  secure_allocator& operator=(const secure_allocator&) noexcept = default;
  template <typename U>
  secure_allocator(const secure_allocator<U>&) noexcept {}

  void deallocate(T* p, std::size_t n) {
    secure_memset(p, 0, n * sizeof(T));
    std::allocator<T>::deallocate(p, n);
  }
};

template <typename T, typename U>
bool operator==(const secure_allocator<T>&, const secure_allocator<U>&) noexcept {
  return true;
}

// A text holding a secret (a platform secret key, a decrypted password).
//
// The allocator only sees heap blocks. A short text (up to 15 characters in libstdc++) lives
// in the string object itself and never reaches deallocate(), and the standard destructor
// leaves that inline buffer as it was; secure_string's wipe() zeroes the whole
// representation, inline buffer included, whenever a secret leaves an object.
class secure_string
    : public std::basic_string<char, std::char_traits<char>, secure_allocator<char>> {
 public:
  using base = std::basic_string<char, std::char_traits<char>, secure_allocator<char>>;
  // basic_string allocates through its allocator rebound to char; a rebind that fell back to
  // std::allocator (the one secure_allocator derives from) would free secrets unwiped.
  static_assert(std::is_same_v<std::allocator_traits<allocator_type>::rebind_alloc<char>,
                               secure_allocator<char>>,
                "secure_string must allocate through secure_allocator<char>");
  using base::base;
  secure_string() = default;
  secure_string(const secure_string&) = default;
  secure_string(secure_string&& other) noexcept : base(std::move(other)) { other.wipe(); }
  secure_string& operator=(const secure_string&) = default;
  secure_string& operator=(secure_string&& other) noexcept {
    base::operator=(std::move(other));
    other.wipe();
    return *this;
  }
  ~secure_string() { wipe(); }

  // Zeroes the whole buffer (the inline one included, and any tail left by shortening) and
  // leaves the text empty.
  void wipe() noexcept {
    secure_memset(data(), 0, capacity());
    clear();
  }
};

// printf-style formatting into an inline buffer that moves to the heap only for long texts.
//
// Request paths and disk kit log lines are formatted this way on every call, so a text
// shorter than N never touches the heap.
#pragma once

#include <concepts>
#include <cstdarg>
#include <cstddef>

#include <ace/OS_NS_stdlib.h>

#include "module/vorx/format_attempt.h"

template <size_t N, typename CharT = char>
class snprintf_t {
  static_assert(N > 0, "the inline buffer must hold at least the terminator");

 public:
  snprintf_t() { buf_[0] = 0; }

  // Two forms of one constructor: the compiler checks a narrow format against its arguments,
  // and its printf checker knows no wide formats.
  explicit snprintf_t(const char* fmt, ...) requires std::same_as<CharT, char>
  __attribute__((format(printf, 2, 3))) : snprintf_t() {
    va_list ap;
    va_start(ap, fmt);
    vset(fmt, ap);
    va_end(ap);
  }

  explicit snprintf_t(const CharT* fmt, ...) requires(!std::same_as<CharT, char>) : snprintf_t() {
    va_list ap;
    va_start(ap, fmt);
    vset(fmt, ap);
    va_end(ap);
  }

  snprintf_t(const snprintf_t&) = delete;
  snprintf_t& operator=(const snprintf_t&) = delete;

  ~snprintf_t() {
    if (ptr_)
      ACE_OS::free(ptr_);
  }

  // The text's length, or -1 when formatting fails (the text is what vsnprintf left) or the
  // heap buffer can't grow (the text so far stays, truncated to the old capacity; length 0).
  int vset(const CharT* fmt, va_list ap) {
    CharT* buf = ptr_ ? ptr_ : buf_;
    size_t capacity = ptr_ ? size_ / sizeof(CharT) : N;
    for (;;) {
      len_ = vorx::vsnprintf_attempt(buf, capacity, fmt, ap);
      if (len_ < static_cast<long long>(capacity))
        return len_;
      // Exactly one past the capacity is ACE's guess for a truncated text, not a length;
      // doubling the guess keeps the retries few.
      size_t want = static_cast<size_t>(len_);
      if (want == capacity + 1)
        want *= 2;
      void* grown = ACE_OS::realloc(ptr_, (want + 1) * sizeof(CharT));
      if (!grown) {
        len_ = 0;
        return -1;
      }
      ptr_ = static_cast<CharT*>(grown);
      size_ = (want + 1) * sizeof(CharT);
      buf = ptr_;
      capacity = want + 1;
    }
  }

  const CharT* c_str() const { return ptr_ ? ptr_ : buf_; }

  // The length of the last formatting (0 after a failed growth).
  int length() const { return len_; }

  // The heap buffer's capacity in bytes; 0 while the inline buffer holds the text.
  size_t heap_size() const { return size_; }

 private:
  CharT buf_[N];
  int len_ = 0;
  CharT* ptr_ = nullptr;
  size_t size_ = 0;
};

// One printf-style formatting attempt through ACE_OS::vsnprintf, for the buffers that grow
// and try again.
#pragma once

#include <cerrno>
#include <cstdarg>
#include <cstddef>

#include <ace/OS_NS_stdio.h>

namespace vorx {

// The length of the text (possibly more than fits in `size`), or -1 when formatting fails.
//
// ACE turns every -1 of the C library into `size` + 1, its guess at the length of a truncated
// text (the wide form on glibc reports truncation only that way). A real failure (a character
// the locale can't encode, a text longer than INT_MAX) comes with errno set; told apart here,
// it never makes a caller grow its buffer over and over. errno is kept on success and tells
// the failure otherwise.
template <typename CharT>
int vsnprintf_attempt(CharT* buf, size_t size, const CharT* fmt, va_list ap) {
  const int saved_errno = errno;
  errno = 0;
  // vsnprintf consumes its list, and every attempt needs the caller's arguments again.
  va_list copy;
  va_copy(copy, ap);
  const int n = ACE_OS::vsnprintf(buf, size, fmt, copy);
  va_end(copy);
  if (n == static_cast<int>(size + 1) && errno != 0)
    return -1;
  errno = saved_errno;
  return n;
}

}  // namespace vorx

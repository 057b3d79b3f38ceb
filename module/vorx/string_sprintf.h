// printf-style formatting into a std::string.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

#include "module/vorx/format_attempt.h"

// Formats into `s`, replacing its content or, with `append`, after it. Returns the new size
// of the whole string, or -1 when formatting fails, in which case a replaced `s` is empty (its
// storage released) and an appended one is cut back to its old content. std::bad_alloc from
// the string propagates.
__attribute__((format(printf, 2, 0))) inline int string_vsprintf(std::string& s, const char* fmt,
                                                                 va_list ap, bool append) {
  // Formatting goes straight into the string's storage; the room is at least this much, so
  // that most texts are formatted at the first attempt.
  static constexpr size_t min_room = 128;
  const size_t base = append ? s.size() : 0;
  for (;;) {
    size_t room = s.size() - base;
    if (room < min_room) {
      room = min_room;
      s.resize(base + room);
    }
    const int n = vorx::vsnprintf_attempt(&s[base], room, fmt, ap);
    if (n < 0) {
      if (append)
        s.resize(base);
      else
        std::string().swap(s);
      return n;
    }
    size_t need = static_cast<size_t>(n);
    if (need < room) {
      s.resize(base + need);
      return static_cast<int>(s.size());
    }
    // Exactly one past the room is ACE's guess for a truncated text, not a length; a margin
    // on the guess keeps the retries few.
    if (need == room + 1)
      need += min_room;
    s.resize(base + need + 1);
  }
}

// A new string formatted from `fmt`; empty when formatting fails.
__attribute__((format(printf, 1, 2))) inline std::string string_sprintf(const char* fmt, ...) {
  std::string s;
  va_list ap;
  va_start(ap, fmt);
  string_vsprintf(s, fmt, ap, false);
  va_end(ap);
  return s;
}

// Appends the text formatted from `fmt` to `s`; string_vsprintf's result.
__attribute__((format(printf, 2, 3))) inline int string_sprintf_append(std::string& s,
                                                                       const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const int n = string_vsprintf(s, fmt, ap, true);
  va_end(ap);
  return n;
}

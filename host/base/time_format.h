// Fixed-size time texts formatted without the heap, for names and records that hold a time.
#pragma once

#include <cstddef>
#include <ctime>

// `t` formatted with strftime into N bytes (terminator included), in UTC or, with
// `Local_Time`, in the process's time zone. The text is empty when `fmt` is null, the time
// can't be converted or the result doesn't fit.
template <size_t N, bool Local_Time>
class POSIX_Time_Format {
  static_assert(N > 0, "the buffer must hold at least the terminator");

 public:
  POSIX_Time_Format(time_t t, const char* fmt) {
    buf_[0] = '\0';
    struct tm parts;
    if (!fmt || !(Local_Time ? localtime_r(&t, &parts) : gmtime_r(&t, &parts)))
      return;
    // strftime leaves the buffer undefined when the text doesn't fit.
    if (strftime(buf_, N, fmt, &parts) == 0)
      buf_[0] = '\0';
  }

  const char* c_str() const { return buf_; }

 private:
  char buf_[N];
};

// The UTC time text of the machine histories: "2024-05-01 13:45:00".
class POSIX_Time_To_ISO8601 : public POSIX_Time_Format<32, false> {
 public:
  explicit POSIX_Time_To_ISO8601(time_t t) : POSIX_Time_Format(t, "%Y-%m-%d %H:%M:%S") {}
};

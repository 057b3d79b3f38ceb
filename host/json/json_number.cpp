/*
 * Reads a number literal by trying signed 64-bit, then unsigned, then double, so that integers
 * stay exact as long as they fit. When the double conversion reports a range error, the decimal
 * magnitude of the literal decides between refusing it and returning zero.
 */
#include "host/json/json_number.h"

#include <charconv>
#include <cstdint>

namespace json_spirit {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The decimal exponent of the first significant digit ("120" gives 2,
// "0.05e3" gives 1); a literal of zeros only gives 0. The explicit exponent
// saturates, which is enough to tell overflow from underflow.
long long magnitude(std::string_view t) {
  size_t i = t.starts_with('-') ? 1 : 0;
  long long mag = 0;
  bool significant = false;
  long long digits_before_point = 0;
  for (; i < t.size() && is_digit(t[i]); ++i) {
    if (significant || t[i] != '0') {
      significant = true;
      ++digits_before_point;
    }
  }
  // "120" has three digits from its first significant one, which gives 2.
  if (significant)
    mag = digits_before_point - 1;
  if (i < t.size() && t[i] == '.') {
    long long zeros = 0;
    for (++i; i < t.size() && is_digit(t[i]); ++i) {
      if (!significant && t[i] != '0') {
        significant = true;
        // In "0.05" one zero precedes the 5, which gives -2; an exponent of e3 then makes it 1.
        mag = -(zeros + 1);
      } else if (!significant) {
        ++zeros;
      }
    }
  }
  if (!significant)
    return 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
      negative = t[i++] == '-';
    long long exponent = 0;
    for (; i < t.size() && is_digit(t[i]); ++i) {
      // Growth stops once the value has reached 1,000,000,000, so it stays below ten billion and
      // cannot overflow, while further digits are still consumed.
      if (exponent < 1'000'000'000)
        exponent = exponent * 10 + (t[i] - '0');
    }
    mag += negative ? -exponent : exponent;
  }
  return mag;
}

template <typename T>
bool read_integer(std::string_view text, T& out) {
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, out);
  // Both tests are needed: "12x" converts without an error but stops before the end.
  return ec == std::errc() && stop == end;
}

}  // namespace

std::optional<Value> number_from_text(std::string_view text) {
  // from_chars would also take "inf" and "nan", which JSON has no room for.
  const size_t first = text.starts_with('-') ? 1 : 0;
  if (text.size() <= first || !is_digit(text[first]))
    return std::nullopt;

  if (text.find_first_of(".eE") == std::string_view::npos) {
    int64_t i = 0;
    if (read_integer(text, i))
      return Value(i);
    uint64_t u = 0;
    // Reached by literals such as 9223372036854775808, one above the signed maximum.
    // 18446744073709551616 fits neither type and goes on to be read as a double.
    if (first == 0 && read_integer(text, u))
      return Value(u);
  }
  double d = 0;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, d);
  if (stop != end)
    return std::nullopt;
  if (ec == std::errc())
    return Value(d);
  // The range error alone does not tell the direction: "1e400" has magnitude 400 and is refused,
  // "1e-400" has -400 and becomes zero with its sign kept.
  if (ec != std::errc::result_out_of_range || magnitude(text) > 0)
    return std::nullopt;
  return Value(first == 1 ? -0.0 : 0.0);
}

}  // namespace json_spirit

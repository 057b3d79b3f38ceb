#include "sim/common/decimal_text.h"

#include <charconv>

bool parse_decimal(std::string_view text, uint64_t limit, uint64_t& out) {
  uint64_t v = 0;
  const char* end = text.data() + text.size();
  auto [stop, ec] = std::from_chars(text.data(), end, v);
  if (text.empty() || text.front() == '-' || ec != std::errc() || stop != end || v > limit)
    return false;
  out = v;
  return true;
}

// Joins a range into a text: `separator` before every element but the first, each element
// written through `to_text`. Empty and repeated elements stay.
#pragma once

#include <string>
#include <string_view>

namespace vorx {

template <typename Range, typename To_Text>
std::string join_transform(const Range& range, std::string_view separator, To_Text to_text) {
  std::string out;
  bool first = true;
  for (const auto& element : range) {
    if (!first)
      out += separator;
    first = false;
    out += to_text(element);
  }
  return out;
}

}  // namespace vorx

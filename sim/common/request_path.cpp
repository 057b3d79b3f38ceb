/*
 * Cuts the query off a request target, and decodes a single segment into a local string that
 * reaches `out` only once the whole segment has passed.
 */
#include "sim/common/request_path.h"

#include <charconv>
#include <system_error>

std::string raw_request_path(const httplib::Request& req) {
  return req.target.substr(0, req.target.find('?'));
}

bool decode_path_segment(std::string_view segment, std::string& out, std::string& error) {
  std::string decoded;
  decoded.reserve(segment.size());
  for (size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] != '%') {
      decoded += segment[i];
      continue;
    }
    unsigned byte = 0;
    const char* digits = segment.data() + i + 1;
    // In "a%2F" i is 1 and 3 < 4 holds; in "a%2" 3 < 3 fails, so from_chars never reads past the
    // segment.
    const bool two_digits = i + 2 < segment.size();
    const auto [end, fault] =
        two_digits ? std::from_chars(digits, digits + 2, byte, 16) : std::from_chars_result{};
    // from_chars stops after one digit in "%2G" without a fault, so the end pointer is checked
    // too.
    if (!two_digits || fault != std::errc() || end != digits + 2) {
      error = "the path segment " + std::string(segment) + " has a malformed percent-escape";
      return false;
    }
    if (byte == '/' || byte == 0) {
      error = "the path segment " + std::string(segment) + " encodes a '/' or a NUL";
      return false;
    }
    decoded += static_cast<char>(byte);
    i += 2;
  }
  out = std::move(decoded);
  return true;
}

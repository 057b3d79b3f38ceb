/*
 * Encodes and decodes percent escapes byte by byte, without regard to character sets. Encoding is
 * not idempotent, since '%' is itself escaped unless kept: "%20" becomes "%2520". Callers with
 * text that may already be encoded have to decode it first.
 */
#include "host/http/uri_codec.h"

#include <charconv>
#include <system_error>

namespace {

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// The byte that the two hex digits at `p` stand for, or -1 when they are not two hex digits.
int escaped_byte(const char* p) {
  unsigned value = 0;
  // from_chars() also accepts a single digit, so the end is checked too: "4G" stops after '4' and
  // gives -1. The caller guarantees two readable characters.
  const auto [end, error] = std::from_chars(p, p + 2, value, 16);
  return error == std::errc() && end == p + 2 ? static_cast<int>(value) : -1;
}

}  // namespace

void uri_encode_append(std::string_view text, const Uri_Encoding& how, std::string& out) {
  const char* hex = how.upper_case_hex ? "0123456789ABCDEF" : "0123456789abcdef";
  out.reserve(out.size() + text.size());
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // Kept characters are tested before the space rule, so a space listed in `kept` stays a space
    // even with space_as_plus.
    if (is_unreserved(c) || (c == '/' && !how.encode_slash) ||
        (c != '\0' && how.kept.find(ch) != std::string_view::npos)) {
      out += ch;
    } else if (c == ' ' && how.space_as_plus) {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xf];
    }
  }
}

std::string uri_encode(std::string_view text, bool encode_slash) {
  Uri_Encoding how;
  how.encode_slash = encode_slash;
  std::string out;
  uri_encode_append(text, how, out);
  return out;
}

std::string uri_decode(std::string_view text, bool plus_as_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && plus_as_space) {
      out += ' ';
      continue;
    }
    // The bound keeps both digits inside the view, so a trailing "%4" is copied as it is. Decoded
    // bytes are not scanned again: "%2541" gives "%41".
    const int byte = c == '%' && i + 2 < text.size() ? escaped_byte(&text[i + 1]) : -1;
    if (byte >= 0) {
      out += static_cast<char>(byte);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

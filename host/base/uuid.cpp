/*
 * Converts uuids between text and 16 raw bytes and makes random ones, keeping no state between
 * calls.
 */
#include "host/base/uuid.h"

#include <sys/random.h>

#include <cstring>

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

bool is_dash_position(size_t i) {
  return i == 8 || i == 13 || i == 18 || i == 23;
}

}  // namespace

bool uuid_string_to_binary(std::string_view text, unsigned char out[16]) {
  if (text.size() != 36)
    return false;
  // Parsing into a local array keeps `out` as it was when a later digit or dash turns out wrong.
  unsigned char bin[16];
  size_t n = 0;
  for (size_t i = 0; i < text.size();) {
    if (is_dash_position(i)) {
      if (text[i++] != '-')
        return false;
      continue;
    }
    // With 36 characters and the dashes skipped one by one, the last pair starts at 34, so i + 1
    // stays inside the text.
    int hi = hex_value(text[i]), lo = hex_value(text[i + 1]);
    if (hi < 0 || lo < 0)
      return false;
    bin[n++] = static_cast<unsigned char>(hi << 4 | lo);
    i += 2;
  }
  std::memcpy(out, bin, sizeof bin);
  return true;
}

std::string uuid_binary_to_string(const unsigned char bin[16]) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10)
      out += '-';
    out += digits[bin[i] >> 4];
    out += digits[bin[i] & 0xf];
  }
  return out;
}

void uuid_v4_binary(unsigned char out[16]) {
  size_t got = 0;
  while (got < 16) {
    ssize_t n = ::getrandom(out + got, 16 - got, 0);
    if (n > 0)
      got += static_cast<size_t>(n);
  }
  // Byte 6 gets the version 4 as its high nibble and byte 8 the variant bits 10 on top: 0xff
  // becomes 0x4f and 0xbf.
  out[6] = static_cast<unsigned char>((out[6] & 0x0f) | 0x40);
  out[8] = static_cast<unsigned char>((out[8] & 0x3f) | 0x80);
}

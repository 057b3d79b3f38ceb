/*
 * Checks raw JSON text in one pass from left to right and stops at the first fault. The only state
 * find_text_fault carries is whether it is inside a string: outside, it looks for quotes and
 * forbidden white space; inside, it passes backslashes to check_escape and other bytes to
 * utf8_length_at, and each tells it how far to advance. invalid_utf8_at runs the same decoder over
 * a whole text with no regard to JSON structure.
 */
#include "host/json/json_text_rules.h"

#include <boost/locale/utf.hpp>

#include <cstdint>

namespace json_spirit {

namespace {

using Utf8 = boost::locale::utf::utf_traits<char>;

// The code unit of the \uXXXX escape whose backslash is at `at`, if there is one.
std::optional<std::uint32_t> unicode_escape_at(std::string_view text, std::size_t at) {
  // The size test must come first: check_escape also asks about at + 6, which may lie at or past
  // the end of the text.
  if (text.size() < at + 6 || text[at] != '\\' || text[at + 1] != 'u')
    return std::nullopt;
  std::uint32_t unit = 0;
  for (char c : text.substr(at + 2, 4)) {
    // Each hex digit adds four bits, so the digits 00e9 give 0, 0, 0xE and then 0xE9.
    unit <<= 4;
    if (c >= '0' && c <= '9')
      unit |= static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      unit |= static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      unit |= static_cast<std::uint32_t>(c - 'A' + 10);
    else
      return std::nullopt;  // a malformed escape, which YAJL refuses
  }
  return unit;
}

bool is_high_surrogate(std::uint32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(std::uint32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

Text_fault unpaired_surrogate(std::string_view text, std::size_t at) {
  return {at, "unpaired surrogate escape " + std::string(text.substr(at, 6))};
}

// Bytes taken by the escape at `at` (a backslash inside a string), or the
// fault it makes.
std::optional<Text_fault> check_escape(std::string_view text, std::size_t at, std::size_t& length) {
  length = 2;
  const std::optional<std::uint32_t> unit = unicode_escape_at(text, at);
  if (!unit)
    return std::nullopt;
  length = 6;
  if (is_low_surrogate(*unit))
    return unpaired_surrogate(text, at);
  if (!is_high_surrogate(*unit))
    return std::nullopt;
  const std::optional<std::uint32_t> low = unicode_escape_at(text, at + 6);
  if (!low || !is_low_surrogate(*low))
    return unpaired_surrogate(text, at);
  length = 12;
  return std::nullopt;
}

// Bytes of the well-formed UTF-8 character at `at`; 0 when there is none.
std::size_t utf8_length_at(std::string_view text, std::size_t at) {
  const char* const start = text.data() + at;
  const char* p = start;
  // decode moves p past the bytes it reads and never beyond the end pointer, so p - start is the
  // length of the character.
  const boost::locale::utf::code_point c = Utf8::decode(p, text.data() + text.size());
  if (c == boost::locale::utf::illegal || c == boost::locale::utf::incomplete)
    return 0;
  return static_cast<std::size_t>(p - start);
}

const char* bad_white_space(char c) {
  switch (c) {
    case '\f':
      return "form feed is not JSON white space";
    case '\v':
      return "vertical tab is not JSON white space";
    default:
      return nullptr;
  }
}

}  // namespace

std::size_t invalid_utf8_at(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8_length_at(text, i);
    if (length == 0)
      return i;
    i += length;
  }
  return std::string_view::npos;
}

std::optional<Text_fault> find_text_fault(std::string_view text) {
  bool in_string = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (!in_string) {
      if (const char* why = bad_white_space(c))
        return Text_fault{i, why};
      in_string = c == '"';
      ++i;
    } else if (c == '"') {
      in_string = false;
      ++i;
    } else if (c == '\\') {
      std::size_t length = 0;
      if (std::optional<Text_fault> fault = check_escape(text, i, length))
        return fault;
      i += length;
    } else {
      const std::size_t length = utf8_length_at(text, i);
      if (length == 0)
        return Text_fault{i, "invalid UTF-8 in string"};
      i += length;
    }
  }
  return std::nullopt;
}

}  // namespace json_spirit

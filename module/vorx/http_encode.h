// Percent-encoding and query strings of the platform's and the backup server's requests.
// The bytes are encoded by the host's one URI encoder; the flags below only choose its form.
#pragma once

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "host/http/uri_codec.h"

// Flags of http_encode_string_i.
enum Http_Encode_Flags : unsigned {
  HUT_FLAG_SLASH = 0x1,      // encode '/' (otherwise kept)
  HUT_FLAG_SPACE = 0x2,      // space as '+' (otherwise %20)
  HUT_FLAG_UPPERCASE = 0x4,  // upper-case hex digits
  HUT_FLAG_KEEP_COLON = 0x8,
  HUT_FLAG_KEEP_LEFT_PAREN = 0x10,
  HUT_FLAG_KEEP_RIGHT_PAREN = 0x20,
  HUT_FLAG_KEEP_SINGLE_QUOTE = 0x40,
  HUT_FLAG_KEEP_ASTERISK = 0x80,
  HUT_FLAG_KEEP_EXCLAMATION = 0x200,
  HUT_FLAG_KEEP_POUND = 0x400,
  HUT_FLAG_KEEP_DOLLAR = 0x800,
  HUT_FLAG_KEEP_AMPERSAND = 0x1000,
  HUT_FLAG_KEEP_PLUS = 0x2000,
  HUT_FLAG_KEEP_COMMA = 0x4000,
  HUT_FLAG_KEEP_SEMICOLON = 0x8000,
  HUT_FLAG_KEEP_EQUAL = 0x10000,
  HUT_FLAG_KEEP_QUESTION = 0x20000,
  HUT_FLAG_KEEP_AT = 0x40000,
};

namespace vorx {

// The keep flag of a reserved character, 0 for any other byte.
constexpr unsigned http_keep_flag(unsigned char c) {
  switch (c) {
    case ':':
      return HUT_FLAG_KEEP_COLON;
    case '(':
      return HUT_FLAG_KEEP_LEFT_PAREN;
    case ')':
      return HUT_FLAG_KEEP_RIGHT_PAREN;
    case '\'':
      return HUT_FLAG_KEEP_SINGLE_QUOTE;
    case '*':
      return HUT_FLAG_KEEP_ASTERISK;
    case '!':
      return HUT_FLAG_KEEP_EXCLAMATION;
    case '#':
      return HUT_FLAG_KEEP_POUND;
    case '$':
      return HUT_FLAG_KEEP_DOLLAR;
    case '&':
      return HUT_FLAG_KEEP_AMPERSAND;
    case '+':
      return HUT_FLAG_KEEP_PLUS;
    case ',':
      return HUT_FLAG_KEEP_COMMA;
    case ';':
      return HUT_FLAG_KEEP_SEMICOLON;
    case '=':
      return HUT_FLAG_KEEP_EQUAL;
    case '?':
      return HUT_FLAG_KEEP_QUESTION;
    case '@':
      return HUT_FLAG_KEEP_AT;
    default:
      return 0;
  }
}

// The encoder's form for `flags`; `kept` receives the reserved characters the flags keep and
// must outlive the form.
inline Uri_Encoding http_encoding(unsigned flags, std::string& kept) {
  static constexpr std::string_view reserved = ":()'*!#$&+,;=?@";
  kept.clear();
  for (char c : reserved)
    if (http_keep_flag(static_cast<unsigned char>(c)) & flags)
      kept += c;
  Uri_Encoding how;
  how.encode_slash = (flags & HUT_FLAG_SLASH) != 0;
  how.space_as_plus = (flags & HUT_FLAG_SPACE) != 0;
  how.upper_case_hex = (flags & HUT_FLAG_UPPERCASE) != 0;
  how.kept = kept;
  return how;
}

}  // namespace vorx

// Writes the whole of `text` percent-encoded through `out` (a NUL inside is encoded, never
// taken for the end); false (nothing written) for an empty text. Every byte of a multi-byte
// UTF-8 character is encoded on its own.
template <typename Output_Iterator>
bool http_encode_string_i(std::string_view text, unsigned flags, Output_Iterator out) {
  if (text.empty())
    return false;
  std::string kept, encoded;
  uri_encode_append(text, vorx::http_encoding(flags, kept), encoded);
  std::copy(encoded.begin(), encoded.end(), out);
  return true;
}

// Appends "key=value" pairs, joined by '&', through an output iterator.
template <typename Output_Iterator>
class HTTP_Query_String_Builder_T {
 public:
  // '/' encoded, space as '+', lower-case hex.
  static constexpr unsigned ENCODE_FLAGS = HUT_FLAG_SLASH | HUT_FLAG_SPACE;

  // `sep` true: the target already holds pairs, so the first one written gets a '&'.
  HTTP_Query_String_Builder_T(Output_Iterator iter, bool sep) : iter_(iter), sep_(sep) {}

  // One pair; a null or empty key writes nothing, a null value writes the key alone.
  HTTP_Query_String_Builder_T& operator()(const char* key, const char* val, bool encode_key,
                                          bool encode_val, const char* key_prefix) {
    if (!key)
      return *this;
    return pair(key, val ? std::optional<std::string_view>(val) : std::nullopt, encode_key,
                encode_val, key_prefix ? key_prefix : "");
  }

  // Every pair of the map, in key order.
  HTTP_Query_String_Builder_T& operator()(const std::map<std::string, std::string>& params,
                                          bool encode_key, bool encode_val,
                                          const char* key_prefix) {
    // Each key and value is taken whole: a NUL inside is encoded, never an end.
    for (const auto& [key, val] : params)
      pair(key, std::string_view(val), encode_key, encode_val, key_prefix ? key_prefix : "");
    return *this;
  }

 private:
  HTTP_Query_String_Builder_T& pair(std::string_view key, std::optional<std::string_view> val,
                                    bool encode_key, bool encode_val, std::string_view key_prefix) {
    if (key.empty())
      return *this;
    if (sep_)
      *iter_++ = '&';
    sep_ = true;
    write(key_prefix, encode_key);
    write(key, encode_key);
    if (val) {
      *iter_++ = '=';
      write(*val, encode_val);
    }
    return *this;
  }

  void write(std::string_view text, bool encode) {
    if (encode)
      http_encode_string_i(text, ENCODE_FLAGS, iter_);
    else
      iter_ = std::copy(text.begin(), text.end(), iter_);
  }

  Output_Iterator iter_;
  bool sep_;
};

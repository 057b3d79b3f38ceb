// Percent-encoding and query strings of the platform's and the backup server's requests.
#pragma once

#include <map>
#include <string>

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

constexpr bool http_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

}  // namespace vorx

// Writes `text` percent-encoded through `out`; false (nothing written) for a null or empty
// text. Every byte of a multi-byte UTF-8 character is encoded on its own.
template <typename Output_Iterator>
bool http_encode_string_i(const char* text, unsigned flags, Output_Iterator out) {
  if (!text || !*text)
    return false;
  const char* digits = (flags & HUT_FLAG_UPPERCASE) ? "0123456789ABCDEF" : "0123456789abcdef";
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    const unsigned char c = *p;
    if (vorx::http_unreserved(c) || (c == '/' && !(flags & HUT_FLAG_SLASH)) ||
        (vorx::http_keep_flag(c) & flags)) {
      *out++ = static_cast<char>(c);
    } else if (c == ' ' && (flags & HUT_FLAG_SPACE)) {
      *out++ = '+';
    } else {
      *out++ = '%';
      *out++ = digits[c >> 4];
      *out++ = digits[c & 0xf];
    }
  }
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
    if (!key || !*key)
      return *this;
    if (sep_)
      *iter_++ = '&';
    sep_ = true;
    write(key_prefix, encode_key);
    write(key, encode_key);
    if (val) {
      *iter_++ = '=';
      write(val, encode_val);
    }
    return *this;
  }

  // Every pair of the map, in key order.
  HTTP_Query_String_Builder_T& operator()(const std::map<std::string, std::string>& params,
                                          bool encode_key, bool encode_val,
                                          const char* key_prefix) {
    for (const auto& [key, val] : params)
      (*this)(key.c_str(), val.c_str(), encode_key, encode_val, key_prefix);
    return *this;
  }

 private:
  void write(const char* text, bool encode) {
    if (!text)
      return;
    if (encode) {
      http_encode_string_i(text, ENCODE_FLAGS, iter_);
      return;
    }
    while (*text)
      *iter_++ = *text++;
  }

  Output_Iterator iter_;
  bool sep_;
};

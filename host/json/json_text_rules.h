// The rules of JSON text that YAJL 2.1 does not enforce on its own.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace json_spirit {

// Offset of the first byte that does not start a well-formed UTF-8 sequence
// (RFC 3629: no overlong form, no surrogate, nothing above U+10FFFF, no lead
// byte above F4, no cut sequence), or std::string_view::npos.
std::size_t invalid_utf8_at(std::string_view text);

struct Text_fault {
  std::size_t offset;  // the byte where the broken rule starts
  std::string reason;
};

// The first place where `text` breaks one of the rules YAJL lets through:
// form feed or vertical tab between tokens (JSON allows only space, tab, line
// feed and carriage return), a string or key that is not well-formed UTF-8,
// and a \u escape of a surrogate that is not the high half of a pair followed
// at once by its low half. YAJL decodes escapes before its callbacks see
// them, turning a lone surrogate into "?" or into a wrong character, so only
// the raw text can tell. Strings are told apart from the rest by their quotes
// alone; that is exact for every text that is valid JSON up to the fault, and
// whatever breaks JSON earlier is YAJL's to find.
std::optional<Text_fault> find_text_fault(std::string_view text);

}  // namespace json_spirit

// Unsigned numbers as the simulators receive them in queries and paths: plain decimal digits.
#pragma once

#include <cstdint>
#include <string_view>

// True and `out` set when `text` is one or more decimal digits whose value is at most `limit`
// (no sign, no blanks, no leading "+"); false and `out` unchanged otherwise.
bool parse_decimal(std::string_view text, uint64_t limit, uint64_t& out);

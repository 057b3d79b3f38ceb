// The one nesting limit of JSON text that this library reads and writes.
#pragma once

#include <yajl/yajl_common.h>

#include <string>

namespace json_spirit {

// At most this many containers (objects and arrays) open inside one another.
// The parser refuses a deeper text and the dumper a deeper value, so whatever
// is read can be written back. The number is what YAJL's generator can write:
// it refuses to open level YAJL_MAX_DEPTH. It also keeps the recursion that
// copying, comparing and destroying a Value does far from the stack's end.
inline constexpr int max_nesting_levels = YAJL_MAX_DEPTH - 1;
static_assert(max_nesting_levels == 127, "the documented limit follows YAJL's generator");

// The refusal both sides give, naming the limit.
inline std::string nesting_limit_text() {
  return "nesting deeper than " + std::to_string(max_nesting_levels) + " levels";
}

}  // namespace json_spirit

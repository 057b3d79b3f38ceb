// Writing a Value as JSON text.
#pragma once

#include <yajl/yajl_gen.h>

#include <string>

#include "host/host_api.h"
#include "host/json/value.h"

// Writes `v` to `gen`. A secret text is written as a plain JSON string: the
// receiver needs it, so such output must never reach a log. Reals are written
// so that they read back as the same double and as a real (never an integer);
// NaN and infinities, which JSON cannot say, as null. Strings and keys must be
// well-formed UTF-8 (yajl_gen_invalid_string otherwise), and an empty object
// or array is written as "{}" or "[]" in pretty output too. Nesting deeper
// than max_nesting_levels, the parser's limit, is refused
// (yajl_max_depth_exceeded). YAJL counts the levels a caller opened in `gen`
// before too, except for an empty container, whose level counts from `v`.
PELLAR_HOST_API yajl_gen_status yajl_gen_value(yajl_gen gen, const json_spirit::Value& v);

namespace json_spirit {

class PELLAR_HOST_API JSON_Dump {
 public:
  explicit JSON_Dump(const Value& v, bool pretty = false);

  const char* c_str() const { return text_.c_str(); }
  const std::string& str() const { return text_; }
  // False when the generator refused (too deep, text not valid UTF-8); the
  // text is then empty and error() says why.
  bool ok() const { return ok_; }
  // Why the value could not be written, e.g. "nesting deeper than 127
  // levels"; empty when it was. Names no key or value.
  const std::string& error() const { return error_; }

 private:
  std::string text_;
  std::string error_;
  bool ok_ = false;
};

}  // namespace json_spirit

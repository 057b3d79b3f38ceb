// Writing a Value as JSON text.
#pragma once

#include <yajl/yajl_gen.h>

#include <string>

#include "host/host_api.h"
#include "host/json/value.h"

// Writes `v` to `gen`. A secret text is written as a plain JSON string: the
// receiver needs it, so such output must never reach a log. Reals are written
// so that they read back as the same double and as a real (never an integer);
// NaN and infinities, which JSON cannot say, as null. YAJL's generator stops
// at YAJL_MAX_DEPTH (128): it refuses to open a 128th level, well short of the
// 512 levels the parser accepts, so a deep document may read but not write.
PELLAR_HOST_API yajl_gen_status yajl_gen_value(yajl_gen gen, const json_spirit::Value& v);

namespace json_spirit {

class PELLAR_HOST_API JSON_Dump {
 public:
  explicit JSON_Dump(const Value& v, bool pretty = false);

  const char* c_str() const { return text_.c_str(); }
  const std::string& str() const { return text_; }
  // False when the generator refused (too deep, text not valid UTF-8); the
  // text is then empty.
  bool ok() const { return ok_; }

 private:
  std::string text_;
  bool ok_ = false;
};

}  // namespace json_spirit

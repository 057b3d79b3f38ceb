// Reading a JSON text into a Value.
#pragma once

#include <string>

#include "host/host_api.h"
#include "host/json/value.h"

namespace json_spirit {

// One JSON text into `out`. On failure `out` is unchanged and *error (when
// given) says why and at which byte.
PELLAR_HOST_API bool parse(const std::string& text, Value& out, std::string* error);

}  // namespace json_spirit

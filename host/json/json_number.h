// Turning a JSON number literal into a Value without losing integers.
#pragma once

#include <optional>
#include <string_view>

#include "host/host_api.h"
#include "host/json/value.h"

namespace json_spirit {

// An integer literal becomes a signed 64-bit integer when it fits, else an
// unsigned one when it fits, else a real; any other literal becomes a real,
// read the same way whatever the locale. A real too small for a double reads
// as zero; empty for a literal too large for a double or not a number at all.
PELLAR_HOST_API std::optional<Value> number_from_text(std::string_view text);

}  // namespace json_spirit

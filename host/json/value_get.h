// Non-throwing reads of a Value into a typed variable: true and a copy when
// the value has the wanted kind and its number fits the target; otherwise
// false with the target untouched. object_get and JSON_Pointer build on these.
#pragma once

#include <string>

#include "host/base/secure_memory.h"
#include "host/host_api.h"
#include "host/json/value.h"

namespace json_spirit {

PELLAR_HOST_API bool value_get(const Value& v, std::string& out);
// Accepts a plain text too: a caller asking for a secret must not fail just
// because the document did not mark it as one.
PELLAR_HOST_API bool value_get(const Value& v, secure_string& out);
PELLAR_HOST_API bool value_get(const Value& v, bool& out);
PELLAR_HOST_API bool value_get(const Value& v, int& out);
PELLAR_HOST_API bool value_get(const Value& v, long& out);
PELLAR_HOST_API bool value_get(const Value& v, long long& out);
PELLAR_HOST_API bool value_get(const Value& v, unsigned& out);
PELLAR_HOST_API bool value_get(const Value& v, unsigned long& out);
PELLAR_HOST_API bool value_get(const Value& v, unsigned long long& out);
// Accepts an integer too.
PELLAR_HOST_API bool value_get(const Value& v, double& out);
PELLAR_HOST_API bool value_get(const Value& v, Value& out);
PELLAR_HOST_API bool value_get(const Value& v, Object& out);
PELLAR_HOST_API bool value_get(const Value& v, Array& out);

// The address of the stored content itself, no copy.
PELLAR_HOST_API bool value_get(const Value& v, const Value*& out);
PELLAR_HOST_API bool value_get(const Value& v, const Object*& out);
PELLAR_HOST_API bool value_get(const Value& v, const Array*& out);
PELLAR_HOST_API bool value_get(const Value& v, const std::string*& out);

}  // namespace json_spirit

// Uuids in their 16-byte binary and 36-character text forms.
#pragma once

#include <string>
#include <string_view>

#include "host/host_api.h"

// Parses "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (either case) into 16 bytes; false (and
// `out` untouched) for any other text.
PELLAR_HOST_API bool uuid_string_to_binary(std::string_view text, unsigned char out[16]);

// The lower-case text form of 16 bytes.
PELLAR_HOST_API std::string uuid_binary_to_string(const unsigned char bin[16]);

// A random (version 4) uuid.
PELLAR_HOST_API void uuid_v4_binary(unsigned char out[16]);

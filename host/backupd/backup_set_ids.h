// The ids a backup names its set and its chain with.
#pragma once

#include <string>

#include "host/host_api.h"

// A new random (version 4) uuid text; upper-case hex digits with `upper_case`.
PELLAR_HOST_API void uuid_string(std::string& out, bool upper_case);

// The catalog's id of one machine within a protected resource: the name-based (version 5,
// SHA-1) uuid of `machine_id` in the namespace of `resource_uuid`. Every backup of one machine
// under one resource computes the same id, so the sets of its chains are found together.
// False, logged, when `resource_uuid` is no uuid text or `machine_id` is empty; `out` is then
// untouched.
PELLAR_HOST_API bool compute_minor_resource_id(const std::string& resource_uuid,
                                               const std::string& machine_id, std::string& out);

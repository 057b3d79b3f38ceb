// Reading this process's environment into a copy the caller owns, so that no pointer into
// the environment block outlives the call.
#pragma once

#include <string>

#include "host/host_api.h"

// True and the value in `out` when `name` is set (its value may be empty); false and `out`
// cleared when it is not.
PELLAR_HOST_API bool get_env_r(const char* name, std::string& out);

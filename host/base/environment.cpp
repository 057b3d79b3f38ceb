/*
 * Copies an environment variable into the caller's string, treating a null name as unset.
 */
#include "host/base/environment.h"

#include <cstdlib>

bool get_env_r(const char* name, std::string& out) {
  out.clear();
  const char* value = name ? std::getenv(name) : nullptr;
  if (!value)
    return false;
  out = value;
  return true;
}

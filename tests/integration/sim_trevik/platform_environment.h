// The kit's platform scheme and CA file for one test: TREVIK_PLATFORM_SCHEME and
// TREVIK_PLATFORM_CA_FILE are set for the object's lifetime (the kit reads them at init) and
// cleared again at its end.
#pragma once

#include <stdlib.h>

#include <string>

namespace trevik_sim_test {

struct Platform_Environment {
  Platform_Environment(const char* scheme, const std::string& ca_file) {
    ::setenv("TREVIK_PLATFORM_SCHEME", scheme, 1);
    if (ca_file.empty())
      ::unsetenv("TREVIK_PLATFORM_CA_FILE");
    else
      ::setenv("TREVIK_PLATFORM_CA_FILE", ca_file.c_str(), 1);
  }
  Platform_Environment(const Platform_Environment&) = delete;
  Platform_Environment& operator=(const Platform_Environment&) = delete;
  ~Platform_Environment() {
    ::unsetenv("TREVIK_PLATFORM_SCHEME");
    ::unsetenv("TREVIK_PLATFORM_CA_FILE");
  }
};

}  // namespace trevik_sim_test

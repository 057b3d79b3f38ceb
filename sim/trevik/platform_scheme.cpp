/*
 * Reads the platform's scheme and CA file from the environment and describes them for people.
 */
#include "sim/trevik/platform_scheme.h"

#include <strings.h>

#include "host/base/environment.h"

namespace trevik_sim {

std::string Platform_Scheme::describe() const {
  if (!https)
    return "http";
  return ca_file.empty() ? "https (the system's CA store)" : "https (CA file " + ca_file + ")";
}

bool read_platform_scheme(Platform_Scheme& out, std::string& problem) {
  std::string scheme;
  get_env_r(PLATFORM_SCHEME_VARIABLE, scheme);
  // Filled in aside, so `out` keeps its old value when the scheme is refused. The CA file is
  // looked up for https only.
  Platform_Scheme read;
  if (scheme.empty() || strcasecmp(scheme.c_str(), "http") == 0) {
    read.https = false;
  } else if (strcasecmp(scheme.c_str(), "https") == 0) {
    read.https = true;
    get_env_r(PLATFORM_CA_FILE_VARIABLE, read.ca_file);
  } else {
    problem = std::string(PLATFORM_SCHEME_VARIABLE) + " is \"" + scheme +
              "\", neither \"http\" nor \"https\"";
    return false;
  }
  out = std::move(read);
  return true;
}

}  // namespace trevik_sim

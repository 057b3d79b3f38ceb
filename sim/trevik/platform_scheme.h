// How the kit reaches the platform's REST API, learnt from the process environment when the
// kit is initialised (the servant inherits it from the agent's service environment):
//
//   TREVIK_PLATFORM_SCHEME   "http" or "https" (any case); unset or empty: "http"
//   TREVIK_PLATFORM_CA_FILE  PEM file of the CA certificates that may sign the platform's
//                            certificate; unset or empty: the system's CA store
//
// Over https the platform's certificate is always verified (chain and host name); a request
// that fails over https fails the connect and is never sent again over http. Any other scheme
// refuses the init, so that a misspelt one cannot end up on plain HTTP.
#pragma once

#include <string>

namespace trevik_sim {

inline constexpr const char* PLATFORM_SCHEME_VARIABLE = "TREVIK_PLATFORM_SCHEME";
inline constexpr const char* PLATFORM_CA_FILE_VARIABLE = "TREVIK_PLATFORM_CA_FILE";

struct Platform_Scheme {
  bool https = false;
  std::string ca_file;  // empty: the system's CA store; used over https only

  const char* name() const { return https ? "https" : "http"; }
  // "https (CA file F)", "https (the system's CA store)" or "http".
  std::string describe() const;
};

// The scheme of the environment; false with `problem` when the scheme is neither "http" nor
// "https".
bool read_platform_scheme(Platform_Scheme& out, std::string& problem);

}  // namespace trevik_sim

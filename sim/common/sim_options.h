// The command line every simulator shares, plus the options one simulator adds.
//
//   --listen 127.0.0.1:0   where to listen (loopback only; port 0: any free port)
//   --port-file F          where to write the port once the server listens
//   --state DIR            the simulator's working directory, created when missing
//   --tls-cert F --tls-key F   serve HTTPS with this certificate and key (both or neither)
#pragma once

#include <string>
#include <vector>

#include "sim/common/listen_address.h"

struct Sim_Options {
  Listen_Address listen{"127.0.0.1", 0};
  std::string port_file;
  std::string state_dir;
  std::string tls_cert;
  std::string tls_key;

  bool tls() const { return !tls_cert.empty(); }
};

// An option of one simulator: "--name VALUE" stores VALUE in *value.
struct Sim_Extra_Option {
  const char* name;  // with the leading "--"
  const char* help;  // the usage line's description of the value
  std::string* value;
  bool required;
};

// Reads argv[1..]; false with `error` set on an unknown option, a missing value, a required
// option left out, a non-loopback address or a certificate without its key.
bool parse_sim_options(int argc, char** argv, const std::vector<Sim_Extra_Option>& extra,
                       Sim_Options& out, std::string& error);

// The usage text of a simulator called `program`.
std::string sim_usage(const char* program, const std::vector<Sim_Extra_Option>& extra);

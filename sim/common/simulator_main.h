// The frame every simulator program runs in: it reads the shared command line, prepares the
// state directory, makes the HTTP or HTTPS server, lets the simulator install its handlers,
// binds, publishes the port, serves, and stops cleanly on SIGTERM or SIGINT.
//
// Exit status: 0 after a stop signal, 1 when start-up or serving failed, 2 on bad usage.
#pragma once

#include <httplib.h>

#include <vector>

#include "sim/common/sim_options.h"

class Sim_Application {
 public:
  virtual ~Sim_Application();

  // The program's name, for log lines and the usage text.
  virtual const char* name() const = 0;
  // The options this simulator adds to the shared ones.
  virtual std::vector<Sim_Extra_Option> extra_options() = 0;
  // Loads what the simulator serves and installs its handlers on `server`, before it binds.
  // False (logged where it failed) ends the program.
  virtual bool install(const Sim_Options& options, httplib::Server& server) = 0;
  // A stop signal arrived: end any deliberate wait so that the server's workers return.
  virtual void stopping() = 0;
};

int run_simulator(int argc, char** argv, Sim_Application& app);

/*
 * Starts the simulator: it reads the access key, opens the four stores and then sends every
 * request of the server to one dispatcher.
 */
#include "sim/backupd/backupd_simulator.h"

#include <ace/Log_Msg.h>

#include "sim/backupd/access_key_check.h"
#include "sim/common/route_every_request.h"

Backupd_Simulator::~Backupd_Simulator() = default;

std::vector<Sim_Extra_Option> Backupd_Simulator::extra_options() {
  // Hands out the address of the member, which has to hold the path by the time install() reads
  // it.
  return {{"--access-key-file", "FILE (the agent's access key, which every request must carry)",
           &access_key_path_, true}};
}

bool Backupd_Simulator::install(const Sim_Options& options, httplib::Server& server) {
  if (options.state_dir.empty()) {
    ACE_ERROR((LM_ERROR,
               "backupd-sim: --state DIR is required: the backup server's database is kept "
               "there.\n"));
    return false;
  }
  if (!read_access_key_file(access_key_path_, access_key_) ||
      !state_.logins.open(options.state_dir) || !state_.alerts.open(options.state_dir) ||
      !state_.catalog.open(options.state_dir) || !state_.pools.open(options.state_dir))
    return false;
  // Built last, so that no request meets a closed store. It keeps references to the key and the
  // state, and the lambda below keeps `this`.
  dispatcher_ = std::make_unique<Backupd_Dispatcher>(access_key_, state_);
  route_every_request(server, [this](const httplib::Request& req, httplib::Response& res) {
    dispatcher_->handle(req, res);
  });
  return true;
}

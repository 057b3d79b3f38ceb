#include "sim/xvn/xvn_simulator.h"

#include <ace/Log_Msg.h>

Xvn_Simulator::~Xvn_Simulator() = default;

std::vector<Sim_Extra_Option> Xvn_Simulator::extra_options() {
  return {{"--seed", "FILE", &seed_path_, true}};
}

bool Xvn_Simulator::install(const Sim_Options&, httplib::Server& server) {
  std::string error;
  if (!load_xvn_seed(seed_path_, seed_))
    return false;
  if (!state_.load(seed_, error)) {
    ACE_ERROR(
        (LM_ERROR, "xvn-sim: the seed %s is not usable: %s\n", seed_path_.c_str(), error.c_str()));
    return false;
  }
  dispatcher_ = std::make_unique<Xvn_Dispatcher>(seed_, state_, stop_);
  // Every method and path reaches the dispatcher, which does its own routing, so that the
  // checks it applies can't be bypassed by a path that no handler pattern names.
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    dispatcher_->handle(req, res);
  };
  server.Get(".*", handle).Post(".*", handle).Put(".*", handle).Delete(".*", handle);
  server.Patch(".*", handle).Options(".*", handle);
  return true;
}

/*
 * Sets the simulator up in one pass: directory, seed, state and certificate first, then the
 * dispatcher, the sweeper thread and the route that takes every request. A failed step ends the
 * installation before anything is routed. Requests and the sweeper work on the same platform
 * state, and one stop latch ends the sweeping.
 */
#include "sim/xvn/xvn_simulator.h"

#include <ace/Log_Msg.h>

#include <filesystem>

#include "sim/common/route_every_request.h"
#include "sim/xvn/disk_image.h"

namespace {

constexpr std::chrono::seconds SWEEP_INTERVAL{1};

}  // namespace

// The latch must be set before the members are destroyed: the sweeper's destructor joins its
// thread, whose loop ends only through this latch.
Xvn_Simulator::~Xvn_Simulator() {
  stop_.stop();
}

std::vector<Sim_Extra_Option> Xvn_Simulator::extra_options() {
  return {{"--seed", "FILE", &seed_path_, true},
          {"--ca-cert",
           "FILE (hand out this CA certificate with backup resources instead of the one that "
           "signed the NBD exports)",
           &ca_cert_path_, false}};
}

bool Xvn_Simulator::choose_ca_cert() {
  if (ca_cert_path_.empty()) {
    seed_.ca_cert = state_.exports_ca_cert();
    return true;
  }
  if (read_whole_file(ca_cert_path_, seed_.ca_cert))
    return true;
  ACE_ERROR((LM_ERROR, "xvn-sim: can't read the CA certificate %s.\n", ca_cert_path_.c_str()));
  return false;
}

bool Xvn_Simulator::install(const Sim_Options& options, httplib::Server& server) {
  if (options.state_dir.empty()) {
    ACE_ERROR((LM_ERROR,
               "xvn-sim: --state DIR is required: the disks and the platform's state "
               "are kept there.\n"));
    return false;
  }
  // The exports' links point at the disks by this path, and a relative link target is read
  // from the link's own folder: a relative --state is made absolute first.
  std::error_code error;
  const std::filesystem::path state_dir = std::filesystem::canonical(options.state_dir, error);
  if (error) {
    ACE_ERROR((LM_ERROR, "xvn-sim: can't resolve the state directory %s: %s.\n",
               options.state_dir.c_str(), error.message().c_str()));
    return false;
  }
  // The order matters: the state is opened from the loaded seed, and the default certificate comes
  // from the opened state.
  if (!load_xvn_seed(seed_path_, seed_) || !state_.open(seed_, state_dir.string()) ||
      !choose_ca_cert())
    return false;
  dispatcher_ = std::make_unique<Xvn_Dispatcher>(seed_, state_, stop_);
  sweeper_ = std::jthread([this] {
    while (stop_.wait_for(SWEEP_INTERVAL))
      state_.sweep();
  });
  route_every_request(server, [this](const httplib::Request& req, httplib::Response& res) {
    dispatcher_->handle(req, res);
  });
  return true;
}

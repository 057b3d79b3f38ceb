// xvn-sim: the Velmora XVN platform's REST API on loopback, from a seed file, with its state
// (disks included) in the --state directory, and the disks of its leases exported over NBD by
// nbdkit processes of its own.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sim/common/simulator_main.h"
#include "sim/common/stop_latch.h"
#include "sim/xvn/platform_state.h"
#include "sim/xvn/xvn_dispatcher.h"
#include "sim/xvn/xvn_seed.h"

class Xvn_Simulator : public Sim_Application {
 public:
  ~Xvn_Simulator() override;

  const char* name() const override { return "xvn-sim"; }
  std::vector<Sim_Extra_Option> extra_options() override;
  bool install(const Sim_Options& options, httplib::Server& server) override;
  void stopping() override { stop_.stop(); }

 private:
  // The CA certificate that leases hand out: the one that signed the NBD exports, unless
  // --ca-cert names another.
  bool choose_ca_cert();

  std::string seed_path_;
  std::string ca_cert_path_;
  Xvn_Seed seed_;
  Platform_State state_;
  Stop_Latch stop_;
  std::unique_ptr<Xvn_Dispatcher> dispatcher_;
  // Settles the platform every second until the stop, so that a lease that runs out stops
  // its exports within a second even when no request comes. Last, so it ends first.
  std::jthread sweeper_;
};

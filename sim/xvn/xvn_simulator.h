// xvn-sim: the Velmora XVN platform's REST API on loopback, from a seed file, with its state
// (disks included) in the --state directory.
#pragma once

#include <memory>
#include <string>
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
  bool read_ca_cert();

  std::string seed_path_;
  std::string ca_cert_path_;
  Xvn_Seed seed_;
  Platform_State state_;
  Stop_Latch stop_;
  std::unique_ptr<Xvn_Dispatcher> dispatcher_;
};

// backupd-sim: the backup server's services the agent uses (stored platform logins, alerts,
// the catalog of backup sets, storage pools), on loopback, with its databases in the --state
// directory.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/base/secure_memory.h"
#include "sim/backupd/backupd_dispatcher.h"
#include "sim/backupd/backupd_route.h"
#include "sim/common/simulator_main.h"

class Backupd_Simulator : public Sim_Application {
 public:
  ~Backupd_Simulator() override;

  const char* name() const override { return "backupd-sim"; }
  std::vector<Sim_Extra_Option> extra_options() override;
  bool install(const Sim_Options& options, httplib::Server& server) override;
  // No request waits deliberately, so there is nothing to end.
  void stopping() override {}

 private:
  std::string access_key_path_;
  secure_string access_key_;
  Backupd_State state_;
  std::unique_ptr<Backupd_Dispatcher> dispatcher_;
};

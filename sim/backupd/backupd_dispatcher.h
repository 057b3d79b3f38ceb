// The one entry point of every request backupd-sim receives. For "/q7/..." it counts the
// request and checks the agent's access key (401) before anything else; for "/_sim/..." the
// loopback address (403). Then, alike: the route lookup (404, 405), the JSON body (400) and the
// handler; a server request first meets the answers a test planned (POST /_sim/faults).
#pragma once

#include <httplib.h>

#include <string>

#include "host/base/secure_memory.h"
#include "sim/backupd/backupd_counters.h"
#include "sim/backupd/backupd_faults.h"
#include "sim/backupd/backupd_route.h"
#include "sim/common/route_table.h"

class Backupd_Dispatcher {
 public:
  // Both must outlive the dispatcher.
  Backupd_Dispatcher(const secure_string& access_key, Backupd_State& state);

  void handle(const httplib::Request& req, httplib::Response& res);

 private:
  using Table = Route_Table<Backupd_Handler>;

  void run_route(const Table& table, const httplib::Request& req, const std::string& path,
                 httplib::Response& res);

  const secure_string& access_key_;
  Backupd_State& state_;
  Backupd_Faults faults_;
  Backupd_Counters counters_;
  Table server_routes_;
  Table control_routes_;
};

// One endpoint of backupd-sim: the method and path it answers and the function that does.
#pragma once

#include <httplib.h>

#include <span>

#include "host/json/value.h"
#include "sim/backupd/alert_store.h"
#include "sim/backupd/backupd_counters.h"
#include "sim/backupd/backupd_faults.h"
#include "sim/backupd/catalog_store.h"
#include "sim/backupd/login_store.h"
#include "sim/backupd/pool_store.h"
#include "sim/common/path_pattern.h"

// The server's stores, which every handler may reach.
struct Backupd_State {
  Login_Store logins;
  Alert_Store alerts;
  Catalog_Store catalog;
  Pool_Store pools;
};

// What a handler is given: the request, its JSON body (null when it had none), the path's
// "{name}" segments, the state, the planned answers and the request counts.
struct Backupd_Call {
  const httplib::Request& req;
  const json_spirit::Value& body;
  const Path_Params& params;
  Login_Store& logins;
  Alert_Store& alerts;
  Catalog_Store& catalog;
  Pool_Store& pools;
  Backupd_Faults& faults;
  const Backupd_Counters& counters;
};

using Backupd_Handler = void (*)(const Backupd_Call& call, httplib::Response& res);

struct Backupd_Route {
  const char* method;
  const char* pattern;
  Backupd_Handler handler;
};

// The backup server's own API, under "/q7/": every request carries the agent's access key.
std::span<const Backupd_Route> server_routes();
// The tests' control endpoint, under "/_sim/": loopback clients only, no key.
std::span<const Backupd_Route> control_routes();
// The alert service ("/q7/r/alerts") and its control route, listing what arrived.
std::span<const Backupd_Route> alert_routes();
std::span<const Backupd_Route> alert_control_routes();
// The catalog of backup sets ("/q7/r/catalog/...") and its control route, listing the sets.
std::span<const Backupd_Route> catalog_routes();
std::span<const Backupd_Route> catalog_control_routes();
// The storage pools ("/q7/r/storage_pools") and their registration ("/_sim/pools").
std::span<const Backupd_Route> pool_routes();
std::span<const Backupd_Route> pool_control_routes();

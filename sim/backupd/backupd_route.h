// One endpoint of backupd-sim: the method and path it answers and the function that does.
#pragma once

#include <httplib.h>

#include <span>

#include "host/json/value.h"
#include "sim/backupd/alert_store.h"
#include "sim/backupd/backupd_faults.h"
#include "sim/backupd/login_store.h"

// What a handler is given: the request, its JSON body (null when it had none) and the state.
struct Backupd_Call {
  const httplib::Request& req;
  const json_spirit::Value& body;
  Login_Store& logins;
  Alert_Store& alerts;
  Backupd_Faults& faults;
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

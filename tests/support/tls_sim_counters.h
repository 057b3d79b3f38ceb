// The request counts of a simulator serving HTTPS ("GET /_sim/counters"), read without
// checking its certificate: the test's own look into the simulator, which must work whatever
// certificate the client under test is refusing.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

#include "host/json/parse.h"
#include "host/json/value.h"
#include "tests/support/sim_process.h"

// False with `error` set when no object of counts came within `timeout_s`.
inline bool read_tls_sim_counters(int port, json_spirit::Object& out, std::string& error,
                                  int timeout_s = 5) {
  httplib::SSLClient control("127.0.0.1", port);
  control.enable_server_certificate_verification(false);
  control.set_connection_timeout(timeout_s);
  control.set_read_timeout(timeout_s);
  httplib::Result res = control.Get("/_sim/counters");
  json_spirit::Value counts;
  if (!res) {
    error = "no answer: " + httplib::to_string(res.error());
    return false;
  }
  if (res->status != 200 || !json_spirit::parse(res->body, counts, nullptr) ||
      counts.type() != json_spirit::obj_type) {
    error = "answer " + std::to_string(res->status) + ": " + res->body;
    return false;
  }
  out = counts.get_obj();
  return true;
}

// The counts of `sim`; empty, with a failed expectation that shows the simulator's log, when
// none could be read.
inline json_spirit::Object expect_tls_sim_counters(const Sim_Process& sim) {
  json_spirit::Object counts;
  std::string error;
  EXPECT_TRUE(read_tls_sim_counters(sim.port(), counts, error))
      << error << "; the simulator's log:\n"
      << sim.log();
  return counts;
}

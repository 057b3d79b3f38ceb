// The one entry point of every request xvn-sim receives. It applies, in this order and for
// every endpoint alike: for "/ovrin/..." counting, the signature check (403), the planned
// faults, the route lookup (404, 405), the JSON body (400), the handler and the envelopes;
// for "/_sim/..." the loopback check (403), the route lookup, the JSON body and the handler.
// The route is looked up before the signature check, since an endpoint that takes a file
// decides which body the signature covers; a refusal still comes in the order above.
#pragma once

#include <httplib.h>

#include <string>

#include "sim/common/route_table.h"
#include "sim/common/stop_latch.h"
#include "sim/xvn/platform_state.h"
#include "sim/xvn/sigv4_verifier.h"
#include "sim/xvn/xvn_route.h"
#include "sim/xvn/xvn_seed.h"

class Xvn_Dispatcher {
 public:
  Xvn_Dispatcher(const Xvn_Seed& seed, Platform_State& state, Stop_Latch& stop);

  void handle(const httplib::Request& req, httplib::Response& res);

 private:
  using Table = Route_Table<const Xvn_Route*>;

  // Each of these answers the request and gives back what its log line should add: the
  // reason of a refusal, empty otherwise.
  std::string handle_platform(const httplib::Request& req, const std::string& path,
                              httplib::Response& res);
  std::string handle_control(const httplib::Request& req, const std::string& path,
                             httplib::Response& res);
  // True when a planned fault answered the request.
  bool answered_by_fault(const httplib::Request& req, const std::string& path,
                         httplib::Response& res);
  std::string run_route(const Table::Match& match, const httplib::Request& req,
                        const std::string& path, httplib::Response& res);

  const Xvn_Seed& seed_;
  Platform_State& state_;
  Stop_Latch& stop_;
  const SigV4_Expectation expectation_;
  Table platform_routes_;
  Table control_routes_;
};

/*
 * Sends a request to the platform or the control side by the prefix of its path, finds the route
 * in that side's table and answers with what its handler returns. Both sides meet in run_route,
 * which decodes the ids, parses the body and turns a handler's exception into a 500. A step that
 * refuses a request writes the response itself and returns the reason, which handle adds to the
 * log line at the end. The tables are filled in the constructor and only searched afterwards.
 */
#include "sim/xvn/xvn_dispatcher.h"

#include <exception>

#include <ace/Log_Msg.h>

#include "host/json/parse.h"
#include "sim/common/json_reply.h"
#include "sim/common/listen_address.h"
#include "sim/common/request_path.h"
#include "sim/xvn/xvn_envelope.h"
#include "sim/xvn/xvn_routes.h"
#include "sim/xvn/xvn_signature_check.h"

namespace {

constexpr std::string_view PLATFORM_PREFIX = "/ovrin/";
constexpr std::string_view CONTROL_PREFIX = "/_sim/";

// The table keeps the address of each route, so the arrays behind the spans must live as long as
// the dispatcher; the vector of spans need not.
void add_routes(Route_Table<const Xvn_Route*>& table,
                const std::vector<std::span<const Xvn_Route>>& tables) {
  for (std::span<const Xvn_Route> routes : tables)
    for (const Xvn_Route& r : routes)
      table.add(r.method, r.pattern, &r);
}

// False also when no route matched, so the signature of a request for an unknown path is checked
// with its body.
bool takes_raw_body(const Route_Table<const Xvn_Route*>::Match& match) {
  return match.handler && (*match.handler)->body == Xvn_Body::raw;
}

// Answers {"message": message} and gives the message back for the request's log line.
std::string refuse(int status, std::string message, httplib::Response& res) {
  send_message(res, status, message);
  return message;
}

}  // namespace

Xvn_Dispatcher::Xvn_Dispatcher(const Xvn_Seed& seed, Platform_State& state, Stop_Latch& stop)
    : seed_(seed), state_(state), stop_(stop), expectation_(xvn_signature_expectation(seed)) {
  add_routes(platform_routes_, platform_route_tables());
  add_routes(control_routes_, control_route_tables());
}

void Xvn_Dispatcher::handle(const httplib::Request& req, httplib::Response& res) {
  // The path stays percent-encoded until run_route has its segments, so an encoded slash inside an
  // id does not split it in two.
  const std::string path = raw_request_path(req);
  std::string note;
  if (path.starts_with(PLATFORM_PREFIX))
    note = handle_platform(req, path, res);
  else if (path.starts_with(CONTROL_PREFIX))
    note = handle_control(req, path, res);
  else
    note = refuse(404, "no such resource: " + path, res);
  // One line a request: never the query, the fields or the body, which may carry secrets.
  ACE_DEBUG((LM_DEBUG, "xvn-sim: %s %s -> %d%s%s\n", req.method.c_str(), path.c_str(), res.status,
             note.empty() ? "" : ": ", note.c_str()));
}

std::string Xvn_Dispatcher::handle_platform(const httplib::Request& req, const std::string& path,
                                            httplib::Response& res) {
  // Counting comes first, so requests that are refused or answered by a fault are counted too.
  state_.count_request(req.method, path);
  const Table::Match match = platform_routes_.find(req.method, path);
  const std::string_view signed_body = takes_raw_body(match) ? std::string_view() : req.body;
  std::string refusal;
  if (!check_platform_signature(req, path, signed_body, expectation_, refusal))
    return refuse(403, refusal, res);
  // A request refused for its signature never gets to take a fault. A fault, in turn, comes before
  // run_route and can answer even for a path without a route.
  if (answered_by_fault(req, path, res))
    return "fault injected by a test";
  return run_route(match, req, path, res);
}

// Control requests are not counted and meet neither the signature check nor the faults, so a test
// can still reach this side while faults are planned.
std::string Xvn_Dispatcher::handle_control(const httplib::Request& req, const std::string& path,
                                           httplib::Response& res) {
  if (!is_loopback_address(req.remote_addr))
    return refuse(403, "the control endpoint answers loopback clients only", res);
  return run_route(control_routes_.find(req.method, path), req, path, res);
}

bool Xvn_Dispatcher::answered_by_fault(const httplib::Request& req, const std::string& path,
                                       httplib::Response& res) {
  std::optional<Fault_Action> fault = state_.take_fault(req.method, path);
  if (!fault)
    return false;
  // The wait ends early when the simulator stops, and the request then gets a 503 instead of
  // holding up the shutdown.
  if (fault->delay.count() > 0 && !stop_.wait_for(fault->delay)) {
    send_message(res, 503, "the platform is stopping");
    return true;
  }
  // Status 0 is a fault that only delays: with a delay of 2 seconds the request waits and is then
  // handled as usual, while status 500 would answer it after the same wait.
  if (fault->status == 0)
    return false;
  send_json(res, fault->status, fault->body);
  return true;
}

std::string Xvn_Dispatcher::run_route(const Table::Match& match, const httplib::Request& req,
                                      const std::string& path, httplib::Response& res) {
  if (!match.handler) {
    // A known path with another method gives 405, an unknown one 404.
    if (match.path_known)
      return refuse(405, req.method + " is not allowed on " + path, res);
    return refuse(404, "no such resource: " + path, res);
  }
  // Ids arrive percent-encoded, one segment each; handlers see them decoded.
  Path_Params params;
  std::string error;
  for (const auto& [name, raw] : match.params)
    if (!decode_path_segment(raw, params[name], error))
      return refuse(400, error, res);
  json_spirit::Value body;
  // An empty body leaves `body` a null value, which handlers have to expect. A raw body is not
  // parsed; its handler finds it in the request.
  if (!takes_raw_body(match) && !req.body.empty() && !parse_json_body(req, body, error))
    return refuse(400, error, res);
  Xvn_Answer answer;
  // The handler is given no response object, so nothing has been sent when it throws and the 500
  // is the only answer.
  try {
    answer = (*match.handler)->handler(Xvn_Call{req, params, body, state_, seed_});
  } catch (const std::exception& e) {
    ACE_ERROR(
        (LM_ERROR, "xvn-sim: %s %s failed: %s\n", req.method.c_str(), path.c_str(), e.what()));
    answer = Xvn_Answer::of_refusal(500, std::string("the simulator failed: ") + e.what());
  }
  return send_answer(std::move(answer), req, seed_.page_size, res);
}

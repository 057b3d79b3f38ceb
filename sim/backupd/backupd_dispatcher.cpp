/*
 * Takes a request from its path to an answer: the prefix picks a route table and the check that
 * guards it, and run_route() does the rest for both. The tables are filled in the constructor and
 * only read afterwards, so the request threads share them without a lock, while the counters and
 * the planned faults lock for themselves.
 */
#include "sim/backupd/backupd_dispatcher.h"

#include <ace/Log_Msg.h>

#include <optional>

#include "sim/backupd/access_key_check.h"
#include "sim/common/json_reply.h"
#include "sim/common/listen_address.h"
#include "sim/common/request_path.h"

namespace {

constexpr std::string_view SERVER_PREFIX = "/q7/";
constexpr std::string_view CONTROL_PREFIX = "/_sim/";

void add_routes(Route_Table<Backupd_Handler>& table, std::span<const Backupd_Route> routes) {
  for (const Backupd_Route& r : routes)
    table.add(r.method, r.pattern, r.handler);
}

}  // namespace

Backupd_Dispatcher::Backupd_Dispatcher(const secure_string& access_key, Backupd_State& state)
    : access_key_(access_key), state_(state) {
  add_routes(server_routes_, server_routes());
  add_routes(server_routes_, alert_routes());
  add_routes(server_routes_, catalog_routes());
  add_routes(server_routes_, pool_routes());
  add_routes(control_routes_, control_routes());
  add_routes(control_routes_, alert_control_routes());
  add_routes(control_routes_, catalog_control_routes());
  add_routes(control_routes_, pool_control_routes());
}

void Backupd_Dispatcher::handle(const httplib::Request& req, httplib::Response& res) {
  const std::string path = raw_request_path(req);
  if (path.starts_with(SERVER_PREFIX)) {
    counters_.count(req.method, path);
    // Comes before faults_.take(), which uses up a planned answer: a request without the key gets
    // its 401 and leaves the plan as it was, though it has been counted.
    if (!carries_access_key(req, access_key_))
      send_message(res, 401, "the request must carry the agent's access key");
    else if (std::optional<Fault_Action> fault = faults_.take(req.method, path)) {
      // The handler's effects stay and only its answer is replaced: a commit can store its set
      // while the client sees the planned status. An error answer from run_route() is replaced
      // too.
      if (fault->after_handling)
        run_route(server_routes_, req, path, res);
      send_json(res, fault->status, fault->body);
    } else {
      run_route(server_routes_, req, path, res);
    }
  } else if (path.starts_with(CONTROL_PREFIX)) {
    // Control requests are neither counted nor met by planned faults, so a test can read the
    // counts without changing them.
    if (is_loopback_address(req.remote_addr))
      run_route(control_routes_, req, path, res);
    else
      send_message(res, 403, "the control endpoint answers loopback clients only");
  } else {
    send_message(res, 404, "no such resource: " + path);
  }
  // One line a request: never the query, the fields or the body, which carry keys and ids.
  ACE_DEBUG((LM_DEBUG, "backupd-sim: %s %s -> %d\n", req.method.c_str(), path.c_str(), res.status));
}

void Backupd_Dispatcher::run_route(const Table& table, const httplib::Request& req,
                                   const std::string& path, httplib::Response& res) {
  // The handler receives references to `match.params` and `body`, which live in this call, so it
  // must not keep them after it returns.
  const Table::Match match = table.find(req.method, path);
  if (!match.handler) {
    if (match.path_known)
      send_message(res, 405, req.method + " is not allowed on " + path);
    else
      send_message(res, 404, "no such resource: " + path);
    return;
  }
  json_spirit::Value body;
  std::string error;
  // An empty body is no error and leaves `body` null. Parsing comes after the lookup, so malformed
  // JSON on an unknown path gets 404, not 400.
  if (!req.body.empty() && !parse_json_body(req, body, error)) {
    send_message(res, 400, error);
    return;
  }
  (*match.handler)(Backupd_Call{req, body, match.params, state_.logins, state_.alerts,
                                state_.catalog, state_.pools, faults_, counters_},
                   res);
}

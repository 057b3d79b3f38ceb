// POST /_sim/logins: registers a platform login as the backup server's console would. The
// body names the secret key in plain text and the agent's RSA public key; the key is stored
// only encrypted for that agent.
//
// {"uuid", "host", "port", "ssl", "access_key", "secret_key", "auth_mode", "agent_public_key"}
//
// POST /_sim/faults: the next "count" (default 1) requests of "method" and "path" to the
// server API answer with "status" and "body" instead.
// {"method", "path", "count", "status", "body"}
//
// GET /_sim/counters: the server API requests received so far, whatever their answer.
// {"GET /q7/r/velmora_xvn/host": 2, ...}
#include <array>

#include "sim/backupd/backupd_route.h"
#include "sim/backupd/required_member.h"
#include "sim/backupd/secret_sealing.h"
#include "sim/common/json_reply.h"

namespace {

// The login the body describes, its secret sealed; false with `error` set when it is not one.
bool read_registration(const json_spirit::Value& body, Stored_Login& login, std::string& error) {
  if (body.type() != json_spirit::obj_type) {
    error = "the body must be a JSON object";
    return false;
  }
  const json_spirit::Object& obj = body.get_obj();
  unsigned port = 0;
  secure_string secret;
  std::string public_key;
  if (!required_member(obj, "uuid", "a text", login.uuid, error) ||
      !required_member(obj, "host", "a text", login.host, error) ||
      !required_member(obj, "port", "an integer", port, error) ||
      !required_member(obj, "ssl", "a bool", login.ssl, error) ||
      !required_member(obj, "access_key", "a text", login.access_key, error) ||
      !required_member(obj, "secret_key", "a text", secret, error) ||
      !required_member(obj, "auth_mode", "a text", login.auth_mode, error) ||
      !required_member(obj, "agent_public_key", "a text", public_key, error))
    return false;
  if (login.uuid.empty() || port == 0 || port > 65535) {
    error = "\"uuid\" must not be empty and \"port\" must be from 1 to 65535";
    return false;
  }
  login.port = static_cast<uint16_t>(port);
  return seal_for_public_key(public_key, secret, login.sealed_secret_key, error);
}

void register_login(const Backupd_Call& call, httplib::Response& res) {
  Stored_Login login;
  std::string error;
  if (!read_registration(call.body, login, error)) {
    send_message(res, 400, error);
    return;
  }
  if (!call.logins.put(login)) {
    send_message(res, 500, "the login database failed");
    return;
  }
  send_json(res, 200, json_spirit::Object{{"uuid", login.uuid}});
}

void plan_fault(const Backupd_Call& call, httplib::Response& res) {
  std::string error;
  if (!call.faults.add(call.body, error)) {
    send_message(res, 400, error);
    return;
  }
  send_json(res, 200, json_spirit::Object{});
}

void read_counters(const Backupd_Call& call, httplib::Response& res) {
  send_json(res, 200, call.counters.to_json());
}

constexpr std::array<Backupd_Route, 3> ROUTES{{{"POST", "/_sim/logins", register_login},
                                               {"POST", "/_sim/faults", plan_fault},
                                               {"GET", "/_sim/counters", read_counters}}};

}  // namespace

std::span<const Backupd_Route> control_routes() {
  return ROUTES;
}

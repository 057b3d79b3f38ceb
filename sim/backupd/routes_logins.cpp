// GET /q7/r/velmora_xvn/host?uuid=...&agent_uuid=...: the stored platform login, as
// {"rows": [login]} when it exists and {"rows": []} when it does not.
#include <array>

#include "sim/backupd/backupd_route.h"
#include "sim/backupd/login_query.h"
#include "sim/common/json_reply.h"

namespace {

json_spirit::Object login_row(const Stored_Login& login) {
  return json_spirit::Object{{"uuid", login.uuid},
                             {"host", login.host},
                             {"port", static_cast<unsigned>(login.port)},
                             {"ssl", login.ssl},
                             {"access_key", login.access_key},
                             {"secret_key", login.sealed_secret_key},
                             {"auth_mode", login.auth_mode}};
}

void get_login(const Backupd_Call& call, httplib::Response& res) {
  const std::string& target = call.req.target;
  const size_t mark = target.find('?');
  Login_Query query;
  std::string error;
  if (!read_login_query(mark == std::string::npos ? std::string_view()
                                                  : std::string_view(target).substr(mark + 1),
                        query, error)) {
    send_message(res, 400, error);
    return;
  }
  bool failed = false;
  std::optional<Stored_Login> login = call.logins.find(query.uuid, failed);
  if (failed) {
    send_message(res, 500, "the login database failed");
    return;
  }
  json_spirit::Array rows;
  if (login)
    rows.push_back(login_row(*login));
  send_json(res, 200, json_spirit::Object{{"rows", std::move(rows)}});
}

constexpr std::array<Backupd_Route, 1> ROUTES{{{"GET", "/q7/r/velmora_xvn/host", get_login}}};

}  // namespace

std::span<const Backupd_Route> server_routes() {
  return ROUTES;
}

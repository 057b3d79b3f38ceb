#include "host/backupd/upstream_client.h"

#include <string>

#include "host/backupd/backupd_address.h"
#include "host/backupd/backupd_json_client.h"
#include "host/http/json_restful_client.h"

namespace {

constexpr long CONNECT_TIMEOUT_S = 10;
constexpr long RECV_TIMEOUT_S = 60;
// A request that never reached the server is sent again this often; one that did is never
// repeated, whatever the method.
constexpr int RETRIES = 2;

}  // namespace

Upstream_JSON_RESTful_Client& Upstream_JSON_RESTful_Client::instance() {
  static Upstream_JSON_RESTful_Client client;
  return client;
}

std::unique_ptr<JSON_RESTful_Client> Upstream_JSON_RESTful_Client::connect() const {
  Backupd_Address address;
  if (!read_backupd_address(address))
    return nullptr;
  return make_backupd_json_client(
      address.host, address.port, address.ssl,
      std::string_view(address.access_key.data(), address.access_key.size()), false,
      CONNECT_TIMEOUT_S, RECV_TIMEOUT_S, RETRIES);
}

bool Upstream_JSON_RESTful_Client::get(HTTP_Request& request, json_spirit::Value& reply) {
  std::unique_ptr<JSON_RESTful_Client> client = connect();
  if (!client)
    return false;
  HTTP_Response response;
  return client->get(request, response, reply);
}

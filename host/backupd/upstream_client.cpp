#include "host/backupd/upstream_client.h"

#include <string>

#include "host/backupd/backupd_address.h"
#include "host/base/secure_memory.h"
#include "host/http/http_header_ids.h"
#include "host/http/json_restful_client.h"

namespace {

constexpr long CONNECT_TIMEOUT_S = 10;
constexpr long RECV_TIMEOUT_S = 60;
constexpr long SEND_TIMEOUT_S = 60;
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
  auto client = std::make_unique<JSON_RESTful_Client>(address.host, address.port, address.ssl,
                                                      false, CONNECT_TIMEOUT_S, RECV_TIMEOUT_S,
                                                      SEND_TIMEOUT_S, RETRIES);
  if (!client->session())
    return nullptr;
  // The header list holds plain strings; the copy made for it is wiped at once.
  std::string key(address.access_key.begin(), address.access_key.end());
  const bool set = client->set_header(HTTP_HEADER_PELLAR_ACCESS_KEY, key);
  secure_memset(key.data(), 0, key.size());
  if (!set)
    return nullptr;
  return client;
}

bool Upstream_JSON_RESTful_Client::get(HTTP_Request& request, json_spirit::Value& reply) {
  std::unique_ptr<JSON_RESTful_Client> client = connect();
  if (!client)
    return false;
  HTTP_Response response;
  return client->get(request, response, reply);
}

/*
 * Sends alerts to the backup server as JSON over an HTTP client that init() builds and
 * send_alert() reuses. The held client is the object's only state: it is null until init()
 * succeeds, and send_alert() refuses to work without it.
 */
#include "host/backupd/alert_client.h"

#include <utility>

#include <ace/Log_Msg.h>

#include "host/backupd/backupd_json_client.h"
#include "host/http/http_request.h"
#include "host/http/http_response.h"
#include "host/http/json_restful_client.h"

namespace {

constexpr const char* ALERTS_PATH = "/q7/r/alerts";

// Used by init() in place of negative arguments.
constexpr long DEFAULT_CONNECT_TIMEOUT_S = 10;
constexpr long DEFAULT_TRANSFER_TIMEOUT_S = 60;
constexpr int DEFAULT_RETRIES = 2;

// Lets the body carry both time keys even when the caller has no time to give.
long long seconds_or_zero(const time_t* t) {
  return t ? static_cast<long long>(*t) : 0;
}

}  // namespace

// The special members are defined here because the header only forward-declares
// JSON_RESTful_Client, and unique_ptr needs the complete type to delete it.
RESTful_Alert_Client::RESTful_Alert_Client() = default;
RESTful_Alert_Client::RESTful_Alert_Client(RESTful_Alert_Client&& other) noexcept = default;
RESTful_Alert_Client& RESTful_Alert_Client::operator=(RESTful_Alert_Client&& other) noexcept =
    default;
RESTful_Alert_Client::~RESTful_Alert_Client() = default;

bool RESTful_Alert_Client::init(const std::string& host, uint16_t port, bool ssl,
                                std::string_view access_key, int timeout_s, int retries) {
  if (access_key.empty()) {
    ACE_ERROR((LM_ERROR, "Refused to set up the alert client: the agent has no access key.\n"));
    return false;
  }
  // Any negative timeout selects the two separate defaults, while zero or more sets both limits:
  // -1 gives 10 and 60, 30 gives 30 and 30.
  const long connect_timeout_s = timeout_s < 0 ? DEFAULT_CONNECT_TIMEOUT_S : timeout_s;
  const long transfer_timeout_s = timeout_s < 0 ? DEFAULT_TRANSFER_TIMEOUT_S : timeout_s;
  // Built in a local first, so a failed second init() leaves the earlier client in place and
  // usable.
  auto client =
      make_backupd_json_client(host, port, ssl, access_key, false, connect_timeout_s,
                               transfer_timeout_s, retries < 0 ? DEFAULT_RETRIES : retries);
  if (!client)
    return false;  // the session factory or the header table said why
  client_ = std::move(client);
  return true;
}

bool RESTful_Alert_Client::send_alert(uint64_t id, const json_spirit::Value& params,
                                      int64_t revision, const std::string& host_uuid,
                                      const std::string& resource_uuid, const std::string& job_uuid,
                                      const std::string& job_inst_uuid, const time_t* start_time,
                                      const time_t* end_time, int count) {
  if (!client_) {
    ACE_ERROR((LM_ERROR, "Refused to send alert %Q: the alert client is not set up.\n", id));
    return false;
  }
  // The casts pick fixed integer types for the JSON value, since the types behind uint64_t and
  // int64_t differ between platforms. The id stays unsigned, so one above the signed 64-bit
  // maximum does not turn negative.
  const json_spirit::Object body{{"id", static_cast<unsigned long long>(id)},
                                 {"params", params},
                                 {"revision", static_cast<long long>(revision)},
                                 {"host_uuid", host_uuid},
                                 {"resource_uuid", resource_uuid},
                                 {"job_uuid", job_uuid},
                                 {"job_inst_uuid", job_inst_uuid},
                                 {"start_time", seconds_or_zero(start_time)},
                                 {"end_time", seconds_or_zero(end_time)},
                                 {"count", count}};
  HTTP_Request request(HTTP_METHOD_POST, ALERTS_PATH, false);
  // The response and the parsed reply are dropped on return; the caller learns only the result of
  // post().
  HTTP_Response response;
  json_spirit::Value reply;
  return client_->post(request, body, response, reply);
}

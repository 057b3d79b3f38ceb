/*
 * Sends backup sets and view queries to the catalog as JSON POSTs. Both commit() and view() build
 * a path and a body and go through post(), which owns the retry loop and logs the final failure.
 * The client is created once in the constructor and reused; when that fails the object still
 * exists, but its calls return false.
 */
#include "host/backupd/catalog_operator.h"

#include <chrono>
#include <thread>

#include <ace/Log_Msg.h>

#include "host/backupd/backup_set.h"
#include "host/backupd/backupd_json_client.h"
#include "host/http/http_request.h"
#include "host/http/http_response.h"
#include "host/http/json_restful_client.h"
#include "host/json/object_get.h"

namespace {

constexpr long CONNECT_TIMEOUT_S = 10;
constexpr long TRANSFER_TIMEOUT_S = 120;

std::string catalog_path(const std::string& component, const std::string& rest) {
  return "/q7/r/catalog/" + component + "/" + rest;
}

// The server's explanation of a refusal, when its answer carried one.
std::string server_message(const json_spirit::Value& reply) {
  if (reply.type() != json_spirit::obj_type)
    return std::string();
  const std::string* message = json_spirit::object_get_str(reply.get_obj(), "message");
  return message ? *message : std::string();
}

// No answer at all, or the server failed on its side: the same request may succeed later.
bool worth_retrying(const HTTP_Response& response) {
  // Any other status is final, including a 2xx whose exchange still counted as failed.
  return response.status == 0 || response.status >= 500;
}

}  // namespace

// Negative settings are clamped to 0 here, so post() can compute attempts and pauses without
// checking them again.
RESTful_Catalog_Operator::RESTful_Catalog_Operator(const std::string& host, uint16_t port, bool ssl,
                                                   std::string_view access_key, int retry_count,
                                                   int retry_seconds)
    : retry_count_(retry_count < 0 ? 0 : retry_count),
      retry_seconds_(retry_seconds < 0 ? 0 : retry_seconds) {
  if (access_key.empty()) {
    ACE_ERROR((LM_ERROR, "Refused to set up the catalog client: the agent has no access key.\n"));
    return;
  }
  // The operator repeats exchanges itself (it knows which are safe), so the client does not.
  client_ = make_backupd_json_client(host, port, ssl, access_key, true, CONNECT_TIMEOUT_S,
                                     TRANSFER_TIMEOUT_S, 0);
}

RESTful_Catalog_Operator::~RESTful_Catalog_Operator() = default;

bool RESTful_Catalog_Operator::post(const std::string& path, const json_spirit::Value& body,
                                    bool retry, json_spirit::Value& reply) {
  if (!client_) {
    ACE_ERROR((LM_ERROR, "Refused to call the catalog at %s: the catalog client is not set up.\n",
               path.c_str()));
    return false;
  }
  // Counts the first try too: with a retry count of 3 there are at most 4 exchanges with `retry`,
  // and 1 without.
  const int attempts = 1 + (retry ? retry_count_ : 0);
  HTTP_Response response;
  for (int attempt = 1;; ++attempt) {
    HTTP_Request request(HTTP_METHOD_POST, path, true);
    // Both outputs are reset before each try. Otherwise a 503 from one try could still be in place
    // when the next gets no answer, and the final log would report the wrong status or message.
    response.clear();
    reply = json_spirit::Value();
    if (client_->post(request, body, response, reply))
      return true;
    // Checked before the pause, so the last failed try returns without waiting.
    if (attempt >= attempts || !worth_retrying(response))
      break;
    ACE_DEBUG((LM_DEBUG, "Catalog call %s failed (try %d of %d); trying again in %d s.\n",
               path.c_str(), attempt, attempts, retry_seconds_));
    // Blocks the calling thread for the same length each time; the pause does not grow.
    std::this_thread::sleep_for(std::chrono::seconds(retry_seconds_));
  }
  // `reply` holds only the last try's answer, so the logged explanation belongs to the logged
  // status.
  const std::string message = server_message(reply);
  ACE_ERROR((LM_ERROR, "The catalog call %s failed, status %d%s%s.\n", path.c_str(),
             response.status, message.empty() ? "" : ": ", message.c_str()));
  return false;
}

bool RESTful_Catalog_Operator::commit(Backup_Set& set, bool retry) {
  json_spirit::Object body;
  // A virtual call, so a derived set's own members are included. The body is built once, and each
  // retry sends the same uuid and content, which the idempotent commit relies on.
  set.store(body);
  json_spirit::Value reply;
  if (!post(catalog_path(set.component(), "sets"), body, retry, reply)) {
    ACE_ERROR((LM_ERROR, "The backup server did not store backup set (%s).\n", set.uuid.c_str()));
    return false;
  }
  return true;
}

bool RESTful_Catalog_Operator::view(const std::string& component, const std::string& view,
                                    const json_spirit::Object& query, json_spirit::Value& result) {
  json_spirit::Value reply;
  if (!post(catalog_path(component, "views/" + view), query, true, reply))
    return false;
  // Points into `reply`, so the value must be copied to `result` before this function returns. A
  // reply that is no object is treated like one without a "result", and `result` is left untouched
  // in both cases.
  const json_spirit::Value* answer = reply.type() == json_spirit::obj_type
                                         ? json_spirit::object_get_value(reply.get_obj(), "result")
                                         : nullptr;
  if (!answer) {
    ACE_ERROR((LM_ERROR, "The catalog's answer to view (%s) of (%s) holds no result.\n",
               view.c_str(), component.c_str()));
    return false;
  }
  result = *answer;
  return true;
}

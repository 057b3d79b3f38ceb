// A REST client that sends JSON and reads JSON answers over one HTTP session.
//
// Success is a 2xx answer whose body is JSON or empty. The reply value receives the parsed
// answer; with `parse_error_body` an error answer's JSON is kept too, because callers read the
// server's own "message" from it. Nothing a request or an answer carries (fields, bodies, keys)
// reaches the log: only the method, the location, the status and curl's reason do.
#pragma once

#include <cstdint>
#include <string>

#include "host/host_api.h"
#include "host/http/api_request.h"
#include "host/http/http_request.h"
#include "host/http/http_response.h"
#include "host/http/http_session.h"
#include "host/json/value.h"

class PELLAR_HOST_API JSON_RESTful_Client {
 public:
  // No session yet: reset() hands it one. Until then every request fails.
  explicit JSON_RESTful_Client(bool parse_error_body);
  // With a session of its own to host:port (see HTTP_Session_Factory::create); `retries` is
  // how often a request that never reached the server is sent again. Without a valid host and
  // port the client has no session.
  JSON_RESTful_Client(const std::string& host, uint16_t port, bool ssl, bool parse_error_body,
                      long connect_timeout_s, long recv_timeout_s, long send_timeout_s,
                      int retries);
  ~JSON_RESTful_Client();

  void reset(HTTP_Session_var session);
  const HTTP_Session_var& session() const { return session_; }
  // How often a request that never reached the server is sent again; negative: the session's
  // own count.
  void retries(int n) { retries_ = n; }
  int retries() const { return retries_; }
  // Sets the field a header id names on every request this client sends (a request's own
  // field of that name wins). False (logged) for an id this host does not know.
  bool set_header(int header_id, const std::string& value);

  bool get(HTTP_Request& request, HTTP_Response& response, json_spirit::Value& reply);
  bool post(HTTP_Request& request, const json_spirit::Value& body, HTTP_Response& response,
            json_spirit::Value& reply);
  bool put(HTTP_Request& request, const json_spirit::Value& body, HTTP_Response& response,
           json_spirit::Value& reply);
  bool del(HTTP_Request& request, const json_spirit::Value& body, HTTP_Response& response,
           json_spirit::Value& reply);

  // The same for a (signed) cloud request: its own body text goes out byte for byte when it
  // has one, since that is what its signature covers; otherwise the JSON text of `body`
  // (nothing for null). Its method must be the verb's, or be unset.
  bool get(cloud::API_Request_Base& request, HTTP_Response& response, json_spirit::Value& reply);
  bool post(cloud::API_Request_Base& request, const json_spirit::Value& body,
            HTTP_Response& response, json_spirit::Value& reply);
  bool put(cloud::API_Request_Base& request, const json_spirit::Value& body,
           HTTP_Response& response, json_spirit::Value& reply);
  bool del(cloud::API_Request_Base& request, const json_spirit::Value& body,
           HTTP_Response& response, json_spirit::Value& reply);

 private:
  bool send_json(HTTP_Method method, HTTP_Request& request, const json_spirit::Value* body,
                 HTTP_Response& response, json_spirit::Value& reply);
  bool send_api(HTTP_Method method, cloud::API_Request_Base& request,
                const json_spirit::Value* body, HTTP_Response& response, json_spirit::Value& reply);
  // One exchange; `body` null sends none.
  bool send(HTTP_Method method, HTTP_Request& request, const std::string* body,
            HTTP_Response& response, json_spirit::Value& reply);
  bool read_reply(const HTTP_Request& request, const HTTP_Response& response,
                  json_spirit::Value& reply) const;

  HTTP_Session_var session_;
  HTTP_Headers headers_;
  bool parse_error_body_;
  int retries_ = -1;
};

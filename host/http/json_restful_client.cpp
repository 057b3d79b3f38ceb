/*
 * Turns JSON values into request bodies and answers back into JSON values. The plain verbs with a
 * body pass through send_json() and the cloud ones through send_api(), and all of them end in
 * send(), which completes the header fields, runs the exchange and hands the answer to
 * read_reply(). The body text is held by the calling method while send() runs, because the source
 * only points to it. On a failure before the exchange, the reply is null and the response has
 * status 0.
 */
#include "host/http/json_restful_client.h"

#include <utility>

#include <ace/Log_Msg.h>

#include "host/http/http_body_sink.h"
#include "host/http/http_body_source.h"
#include "host/http/http_header_ids.h"
#include "host/json/json_dump.h"
#include "host/json/parse.h"

namespace {

// The JSON text of a body value, or false (logged) when the dumper refused it.
bool json_text(const json_spirit::Value& value, std::string& out) {
  json_spirit::JSON_Dump dump(value);
  if (!dump.ok()) {
    ACE_ERROR((LM_ERROR, "A request body could not be written as JSON.\n"));
    return false;
  }
  out = dump.str();
  return true;
}

}  // namespace

JSON_RESTful_Client::JSON_RESTful_Client(bool parse_error_body)
    : parse_error_body_(parse_error_body) {}

// The retry count goes both to the session and into retries_, which perform() receives. With -1 in
// both places perform() falls back to the session's count, takes that as 0 and tries once. A
// refused host leaves session_ empty, and send() reports that on each request.
JSON_RESTful_Client::JSON_RESTful_Client(const std::string& host, uint16_t port, bool ssl,
                                         bool parse_error_body, long connect_timeout_s,
                                         long recv_timeout_s, long send_timeout_s, int retries)
    : session_(HTTP_Session_Factory::create(host, port, ssl, nullptr, retries, nullptr, false,
                                            connect_timeout_s, recv_timeout_s, send_timeout_s, 0)),
      parse_error_body_(parse_error_body),
      retries_(retries) {}

JSON_RESTful_Client::~JSON_RESTful_Client() = default;

// The fields set by set_header() and the retry count stay in force for the new session. An empty
// reference makes later requests fail in send().
void JSON_RESTful_Client::reset(HTTP_Session_var session) {
  session_ = std::move(session);
}

bool JSON_RESTful_Client::set_header(int header_id, const std::string& value) {
  const char* name = http_header_name(header_id);
  if (!name) {
    ACE_ERROR((LM_ERROR, "Refused to set unknown HTTP header id %d.\n", header_id));
    return false;
  }
  // Setting the same id again replaces the earlier value, so a renewed key does not go out beside
  // the old one.
  headers_.set(name, value);
  return true;
}

bool JSON_RESTful_Client::get(HTTP_Request& request, HTTP_Response& response,
                              json_spirit::Value& reply) {
  // A GET has no JSON body to write, so it skips send_json() and goes straight to the exchange.
  return send(HTTP_METHOD_GET, request, nullptr, response, reply);
}

bool JSON_RESTful_Client::post(HTTP_Request& request, const json_spirit::Value& body,
                               HTTP_Response& response, json_spirit::Value& reply) {
  return send_json(HTTP_METHOD_POST, request, &body, response, reply);
}

bool JSON_RESTful_Client::put(HTTP_Request& request, const json_spirit::Value& body,
                              HTTP_Response& response, json_spirit::Value& reply) {
  return send_json(HTTP_METHOD_PUT, request, &body, response, reply);
}

bool JSON_RESTful_Client::del(HTTP_Request& request, const json_spirit::Value& body,
                              HTTP_Response& response, json_spirit::Value& reply) {
  return send_json(HTTP_METHOD_DELETE, request, &body, response, reply);
}

bool JSON_RESTful_Client::get(cloud::API_Request_Base& request, HTTP_Response& response,
                              json_spirit::Value& reply) {
  return send_api(HTTP_METHOD_GET, request, nullptr, response, reply);
}

bool JSON_RESTful_Client::post(cloud::API_Request_Base& request, const json_spirit::Value& body,
                               HTTP_Response& response, json_spirit::Value& reply) {
  return send_api(HTTP_METHOD_POST, request, &body, response, reply);
}

bool JSON_RESTful_Client::put(cloud::API_Request_Base& request, const json_spirit::Value& body,
                              HTTP_Response& response, json_spirit::Value& reply) {
  return send_api(HTTP_METHOD_PUT, request, &body, response, reply);
}

bool JSON_RESTful_Client::del(cloud::API_Request_Base& request, const json_spirit::Value& body,
                              HTTP_Response& response, json_spirit::Value& reply) {
  return send_api(HTTP_METHOD_DELETE, request, &body, response, reply);
}

bool JSON_RESTful_Client::send_json(HTTP_Method method, HTTP_Request& request,
                                    const json_spirit::Value* body, HTTP_Response& response,
                                    json_spirit::Value& reply) {
  std::string text;
  // A null JSON value means no body, not the text "null". No Content-Type is then added, and for
  // POST or PUT the session supplies a body of zero length.
  const bool has_body = body && !body->is_null();
  if (has_body && !json_text(*body, text)) {
    // send() is not reached on this path, so the outputs are cleared here; otherwise a caller
    // reusing them could read the previous answer.
    reply = json_spirit::Value();
    response.clear();
    return false;
  }
  return send(method, request, has_body ? &text : nullptr, response, reply);
}

bool JSON_RESTful_Client::send_api(HTTP_Method method, cloud::API_Request_Base& request,
                                   const json_spirit::Value* body, HTTP_Response& response,
                                   json_spirit::Value& reply) {
  // A request built as GET but passed to post() stops here before anything is sent. One with
  // HTTP_METHOD_NONE takes the verb's method in send().
  if (request.method() != HTTP_METHOD_NONE && request.method() != method) {
    ACE_ERROR((LM_ERROR, "Refused to send %s request for '%s' as %s: it was built for %s.\n",
               http_method_name(request.method()), request.request().uri().c_str(),
               http_method_name(method), http_method_name(request.method())));
    reply = json_spirit::Value();
    response.clear();
    return false;
  }
  // A request with its own body takes precedence, and the `body` argument is then ignored.
  if (!request.has_body())
    return send_json(method, request.request(), body, response, reply);
  const char* text = nullptr;
  size_t length = 0;
  request.make_body(text, length);
  // The explicit length keeps zero bytes inside the text, and the copy lives until send() returns.
  // Even an empty text is passed as a body, unlike a null JSON value.
  const std::string signed_body(text, length);
  return send(method, request.request(), &signed_body, response, reply);
}

bool JSON_RESTful_Client::send(HTTP_Method method, HTTP_Request& request, const std::string* body,
                               HTTP_Response& response, json_spirit::Value& reply) {
  // The outputs are reset before the session check, so a client without a session also leaves a
  // null reply and status 0.
  reply = json_spirit::Value();
  response.clear();
  request.method(method);
  if (!session_) {
    ACE_ERROR((LM_ERROR, "HTTP %s %s: the REST client has no session.\n", http_method_name(method),
               request.uri().c_str()));
    return false;
  }
  HTTP_Headers& headers = request.headers();
  // The client's fields are written into the caller's request and stay there. When the same
  // request is sent again they count as its own, so a value changed through set_header() in
  // between does not replace them.
  headers.merge(headers_, false);
  if (!headers.get("Accept"))
    headers.set("Accept", "application/json");
  // Only a request with a body is labelled as JSON, and a type the caller has chosen is kept.
  if (body && !headers.get("Content-Type"))
    headers.set("Content-Type", "application/json");

  Memory_Body_Source source(body ? body->data() : nullptr, body ? body->size() : 0);
  // The reply text is collected in the response itself, where read_reply() parses it and the
  // caller can still see it.
  String_Body_Sink sink(response.body);
  // A transport failure has been logged by perform(), and there is no answer to parse.
  if (!session_->perform(request, body ? &source : nullptr, sink, response, retries_))
    return false;
  return read_reply(request, response, reply);
}

bool JSON_RESTful_Client::read_reply(const HTTP_Request& request, const HTTP_Response& response,
                                     json_spirit::Value& reply) const {
  // send() has checked session_ before coming here, so it can be dereferenced. The status is
  // judged first, because it decides whether parsed JSON may reach the caller.
  const bool ok = http_answer_ok(*session_, request, response);
  json_spirit::Value parsed;
  const bool is_json = !response.body.empty() && json_spirit::parse(response.body, parsed, nullptr);
  // A 404 with a JSON body fills the reply only when parse_error_body_ is set, and the result is
  // false either way. Without the flag the reply stays null, while the raw text remains in
  // response.body.
  if (is_json && (ok || parse_error_body_))
    reply = std::move(parsed);
  // An empty body passes, so a 204 gives true with a null reply, but a 200 carrying an HTML page
  // gives false. Error answers skip this message because http_answer_ok() has already logged their
  // status.
  if (ok && !is_json && !response.body.empty()) {
    ACE_ERROR((LM_ERROR, "HTTP %s %s answered %d with a body that is not JSON.\n",
               http_method_name(request.method()), session_->location(request).c_str(),
               response.status));
    return false;
  }
  return ok;
}

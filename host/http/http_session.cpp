/*
 * Checks where a server is, derives the URL and Host text from it, and runs exchanges with it
 * through curl. The factory validates host and port before the constructor composes base_url_ and
 * the default fields, which stay unchanged afterwards. perform() combines these with the request
 * into one Curl_Call and repeats it only while the failures show that the server was not reached.
 * A true result means that an answer came, so callers follow it with http_answer_ok() to judge the
 * status.
 */
#include "host/http/http_session.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

#include <ace/Log_Msg.h>

#include "host/agent/agent_settings.h"
#include "host/http/curl_attempt.h"
#include "host/http/curl_global.h"
#include "host/http/curl_header_list.h"
#include "host/http/transport_retry.h"

namespace {

// A DNS name, an IPv4 address or an IPv6 address (bare or in brackets): nothing that could
// carry a user, a port, a path or a second host into the URL.
bool is_plain_host(const std::string& host) {
  std::string_view h = host;
  // The size test leaves "[]" unbracketed, and its brackets then fail the character check. "[::1]"
  // is checked as "::1".
  const bool bracketed = h.size() > 2 && h.front() == '[' && h.back() == ']';
  if (bracketed)
    h = h.substr(1, h.size() - 2);
  // A colon selects the IPv6 alphabet of hex digits, ':' and '.', so "fe80::1%eth0" is refused for
  // its '%'.
  const bool v6 = bracketed || h.find(':') != std::string_view::npos;
  return !h.empty() && std::all_of(h.begin(), h.end(), [v6](char c) {
    // The character functions are undefined for negative values, which a plain char can hold for
    // bytes above 127.
    const unsigned char u = static_cast<unsigned char>(c);
    return v6 ? std::isxdigit(u) || c == ':' || c == '.'
              : std::isalnum(u) || c == '-' || c == '.' || c == '_';
  });
}

// The host as it stands in a URL and in the Host field.
std::string url_host(const std::string& host) {
  // Without brackets the address would run into the port: "::1" becomes "[::1]", ready for ":8443"
  // to follow.
  const bool bare_v6 = host.find(':') != std::string::npos && !host.starts_with('[');
  return bare_v6 ? "[" + host + "]" : host;
}

// base_url_ ends in the port number, so a path must bring a slash to stay apart from it: "v1/x"
// becomes "/v1/x".
std::string path_of(const HTTP_Request& request) {
  const std::string& uri = request.uri();
  if (uri.empty())
    return "/";
  return uri.front() == '/' ? uri : "/" + uri;
}

// Tells perform() when a missing body must be replaced by an empty one; a DELETE without a body
// gets none unless it is chunked.
bool needs_body(const HTTP_Request& request) {
  return request.chunked() || request.method() == HTTP_METHOD_POST ||
         request.method() == HTTP_METHOD_PUT;
}

// The one line a failed exchange leaves in the log: where it went (no query, which may carry
// ids the operator need not see), and curl's reason.
void report_failure(const HTTP_Session& session, const HTTP_Request& request,
                    const Curl_Attempt& attempt, int attempts) {
  const HTTP_Session_Options& o = session.options();
  // Certificate failures get their own message because the cure is in the local CA configuration,
  // which it names.
  if (certificate_failure(attempt.code)) {
    ACE_ERROR((LM_ERROR,
               "HTTPS server %s:%d could not be verified: %s. Its certificate must be issued by "
               "a CA of the system store or of the file named by \"ca_file\" in %s.\n",
               o.host.c_str(), static_cast<int>(o.port), attempt.error.c_str(),
               agent_settings_path().c_str()));
    return;
  }
  ACE_ERROR((LM_ERROR, "HTTP %s %s failed after %d attempt(s): %s\n",
             http_method_name(request.method()), session.location(request).c_str(), attempts,
             attempt.error.c_str()));
}

// Runs before the first attempt too, so each one begins with the body at its first byte and a
// reset sink, whatever an earlier attempt consumed or delivered.
bool start_attempt(HTTP_Body_Source* body, HTTP_Body_Sink& sink) {
  return (!body || body->rewind()) && sink.reset();
}

}  // namespace

HTTP_Session::HTTP_Session(HTTP_Session_Options options) : options_(std::move(options)) {
  const std::string host = url_host(options_.host);
  const std::string port = std::to_string(options_.port);
  base_url_ = (options_.ssl ? "https://" : "http://") + host + ":" + port;
  // The URL names the port in every case, while Host drops the scheme's default: HTTPS on 443
  // gives "name", HTTPS on 8443 gives "name:8443".
  const uint16_t scheme_port = options_.ssl ? 443 : 80;
  default_headers_.set("Host", options_.port == scheme_port ? host : host + ":" + port);
}

HTTP_Session::~HTTP_Session() = default;

std::string HTTP_Session::location(const HTTP_Request& request) const {
  return base_url_ + path_of(request);
}

std::string HTTP_Session::url(const HTTP_Request& request) const {
  std::string out = location(request);
  if (!request.query_string().empty())
    out += "?" + request.query_string();
  return out;
}

bool HTTP_Session::perform(const HTTP_Request& request, HTTP_Body_Source* body,
                           HTTP_Body_Sink& sink, HTTP_Response& response, int retries) const {
  // Clearing first means that each early return below leaves status 0 and nothing from an earlier
  // exchange.
  response.clear();
  const char* method = http_method_name(request.method());
  if (!method) {
    ACE_ERROR((LM_ERROR, "HTTP request for %s has no method.\n", path_of(request).c_str()));
    response.error = "no method";
    return false;
  }
  if (!curl_global_ready()) {
    response.error = "libcurl could not be initialised";
    return false;
  }
  // Declared at function level because `body` may point to it until the last attempt ends.
  Memory_Body_Source empty_body(nullptr, 0);
  if (!body && needs_body(request))
    body = &empty_body;
  // The merge works on a copy, since the request is const, and without overwriting, so a field set
  // by the request, even Host, wins over the session's.
  HTTP_Headers headers = request.headers();
  headers.merge(default_headers_, false);
  Curl_Header_List header_list;
  if (!header_list.build(headers, body != nullptr)) {
    response.error = "invalid header field";
    return false;
  }

  // The call holds pointers to the header list, the sink, the body and ca_file, so they must all
  // outlive the loop below. One limit serves both directions: 30 seconds for recv and 60 for send
  // give 60.
  const Curl_Call call{url(request),
                       request.method(),
                       header_list.get(),
                       body,
                       request.chunked(),
                       &sink,
                       options_.connect_timeout_s,
                       std::max(options_.recv_timeout_s, options_.send_timeout_s),
                       &options_.ca_file};
  // The first send is not a retry: -1 with connect_retries 2 gives 3 tries, and 0 gives 1. A
  // negative connect_retries counts as 0.
  const int tries = 1 + std::max(0, retries < 0 ? options_.connect_retries : retries);
  Retry_Pause pause;
  for (int attempt = 1;; ++attempt) {
    if (!start_attempt(body, sink)) {
      response.error = "the request body could not be rewound";
      return false;
    }
    const Curl_Attempt outcome = curl_attempt(call, response);
    // Only the transport is judged here; a 404 or 500 also ends the loop with true and is not
    // retried.
    if (outcome.code == CURLE_OK)
      return true;
    // With 3 tries, failures 1 and 2 may go round again and the third is reported. A failure after
    // the request may have arrived ends the loop at once.
    if (attempt >= tries || !never_reached_server(outcome.code, outcome.request_sent)) {
      report_failure(*this, request, outcome, attempt);
      return false;
    }
    ACE_DEBUG((LM_DEBUG, "HTTP %s %s did not reach the server (%s), trying again in %d ms.\n",
               method, location(request).c_str(), outcome.error.c_str(),
               static_cast<int>(pause.next().count())));
    pause.wait();
  }
}

bool http_answer_ok(const HTTP_Session& session, const HTTP_Request& request,
                    const HTTP_Response& response) {
  // perform() has already returned true for statuses such as 404, so this test separates an answer
  // from a success.
  if (http_status_ok(response.status))
    return true;
  if (response.status != 0)
    ACE_ERROR((LM_ERROR, "HTTP %s %s answered %d.\n", http_method_name(request.method()),
               session.location(request).c_str(), response.status));
  return false;
}

HTTP_Session_var HTTP_Session_Factory::create(const std::string& host, uint16_t port, bool ssl,
                                              const char*, int connect_retries, void*, bool,
                                              long connect_timeout_s, long recv_timeout_s,
                                              long send_timeout_s, int) {
  if (!is_plain_host(host) || port == 0) {
    // The host is not echoed: a malformed one may be a URL with a password in it.
    ACE_ERROR((LM_ERROR,
               "Refused an HTTP session to port %d: the host must be a plain name or address "
               "and the port not 0.\n",
               static_cast<int>(port)));
    return {};
  }
  // The values are matched by position, so their order must follow the fields of
  // HTTP_Session_Options. The final braces leave ca_file empty until the setting is read, which
  // happens only for HTTPS.
  HTTP_Session_Options options{
      host, port, ssl, connect_retries, connect_timeout_s, recv_timeout_s, send_timeout_s, {}};
  if (ssl)
    agent_setting("ca_file", options.ca_file);
  return std::make_shared<HTTP_Session>(std::move(options));
}

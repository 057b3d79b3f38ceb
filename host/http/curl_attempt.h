// One try of one HTTP exchange on a fresh libcurl easy handle.
//
// A handle (and with it a connection) per exchange: curl re-sends a request by itself when a
// kept-alive connection it reused turns out dead, which would break the rule that a request
// that may have reached the server is never sent twice. A fresh connection also keeps
// concurrent users of one session apart without a lock.
#pragma once

#include <curl/curl.h>

#include <string>

#include "host/http/http_body_sink.h"
#include "host/http/http_body_source.h"
#include "host/http/http_response.h"
#include "host/http/http_types.h"

// The parts of an exchange that stay the same across its tries.
struct Curl_Call {
  std::string url;
  HTTP_Method method = HTTP_METHOD_NONE;
  const curl_slist* headers = nullptr;
  // Null: no body at all (not even an empty one).
  HTTP_Body_Source* body = nullptr;
  bool chunked = false;
  HTTP_Body_Sink* sink = nullptr;
  // Transport settings of the session.
  long connect_timeout_s = 0;
  long stall_timeout_s = 0;
  const std::string* ca_file = nullptr;
};

struct Curl_Attempt {
  CURLcode code = CURLE_OK;
  // Set once the connection was up (TLS included) and curl began to send the request.
  bool request_sent = false;
  // curl's words for a failure; empty on success.
  std::string error;
};

// Runs the exchange once. On success `response` holds the status and the header fields (the
// body went to the call's sink); on failure its status is 0 and its error is curl's text.
Curl_Attempt curl_attempt(const Curl_Call& call, HTTP_Response& response);

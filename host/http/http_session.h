// A client's view of one HTTP server: where it is, how to reach it, and one exchange with it.
//
// A session holds no connection and no lock: every exchange makes its own curl handle, so one
// session may be used from several threads at once and copies of its reference share nothing
// mutable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/host_api.h"
#include "host/http/http_body_sink.h"
#include "host/http/http_body_source.h"
#include "host/http/http_headers.h"
#include "host/http/http_request.h"
#include "host/http/http_response.h"

struct HTTP_Session_Options {
  std::string host;
  uint16_t port = 0;
  bool ssl = false;
  // How often a request that never reached the server is tried again when the caller names
  // no count of its own.
  int connect_retries = 0;
  // Seconds; 0 or less: no limit. recv and send bound how long a transfer may move no byte.
  long connect_timeout_s = 0;
  long recv_timeout_s = 0;
  long send_timeout_s = 0;
  // A PEM file of the CAs that HTTPS servers are checked against; empty: the system's store.
  std::string ca_file;
};

class PELLAR_HOST_API HTTP_Session {
 public:
  // The options must name a valid host and a port (HTTP_Session_Factory checks them).
  explicit HTTP_Session(HTTP_Session_Options options);
  HTTP_Session(const HTTP_Session&) = delete;
  HTTP_Session& operator=(const HTTP_Session&) = delete;
  ~HTTP_Session();

  const HTTP_Session_Options& options() const { return options_; }
  // "http://host:port" or "https://[v6]:port", without a trailing slash.
  const std::string& base_url() const { return base_url_; }
  // Fields every request to this server carries. "Host" is exactly the text curl would send
  // ("host", or "host:port" off the scheme's default port), so that a signer that merges these
  // fields before signing covers the Host the server receives.
  const HTTP_Headers& default_headers() const { return default_headers_; }

  // base_url() + the request's path ("/" when empty): where a request goes, as messages name
  // it (without the query, which may carry ids that a log need not keep).
  std::string location(const HTTP_Request& request) const;
  // location() + "?" + the request's query when there is one.
  std::string url(const HTTP_Request& request) const;

  // One exchange: the request with `body` (null: none; a POST, a PUT or a chunked request
  // without one sends an empty body), the reply body into `sink`, the status and fields into
  // `response`. A request that never reached the server is tried again up to `retries` times
  // (negative: the session's connect_retries), pausing a little longer each time; one that
  // may have reached it is never sent twice. True when a complete answer came, whatever its
  // status; false (logged once, with curl's reason) on a transport failure, status 0.
  bool perform(const HTTP_Request& request, HTTP_Body_Source* body, HTTP_Body_Sink& sink,
               HTTP_Response& response, int retries) const;

 private:
  HTTP_Session_Options options_;
  std::string base_url_;
  HTTP_Headers default_headers_;
};

using HTTP_Session_var = std::shared_ptr<HTTP_Session>;

// True for a 2xx answer. Any other status is logged once (method, location, status; never
// the body) and gives false; a transport failure (status 0) was logged by perform already.
PELLAR_HOST_API bool http_answer_ok(const HTTP_Session& session, const HTTP_Request& request,
                                    const HTTP_Response& response);

class PELLAR_HOST_API HTTP_Session_Factory {
 public:
  // A session for host:port, HTTPS when `ssl`. Empty (logged) when the host is empty or not a
  // plain name or address, or the port is 0. HTTPS servers are checked against the CA file
  // named by the agent setting "ca_file", else the system's store. The proxy and TLS context
  // arguments, `reserved` and `flags` are accepted for the callers' sake and not used.
  static HTTP_Session_var create(const std::string& host, uint16_t port, bool ssl,
                                 const char* bind_or_proxy, int connect_retries, void* ssl_ctx,
                                 bool reserved, long connect_timeout_s, long recv_timeout_s,
                                 long send_timeout_s, int flags);
};

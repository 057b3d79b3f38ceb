// Round trips of the host's HTTP client against one server: GET requests to URL_BASE, one
// after another on one thread, for SECONDS seconds. Every request counts, whatever its status
// (a refusal of an unsigned request costs the same round trip). Prints one row:
// requests_per_second, a tab, and the mean time of a request in milliseconds.
//
//   rest_latency_bench URL_BASE SECONDS
//
// URL_BASE is http://HOST:PORT[/PATH] or https://HOST:PORT[/PATH]; for https the CA file that
// signed the server's certificate is named by REST_LATENCY_CA_FILE (default: the system's
// store). Exit status 1 when a request got no answer at all, 2 on a usage error.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/http/http_body_sink.h"
#include "host/http/http_request.h"
#include "host/http/http_response.h"
#include "host/http/http_session.h"

namespace {

struct Url {
  bool ssl = false;
  std::string host;
  uint16_t port = 0;
  std::string path = "/";
};

bool parse_url(const std::string& text, Url& url) {
  size_t at = 0;
  if (text.rfind("http://", 0) == 0) {
    at = 7;
  } else if (text.rfind("https://", 0) == 0) {
    url.ssl = true;
    at = 8;
  } else {
    return false;
  }
  const size_t slash = text.find('/', at);
  const std::string authority = text.substr(at, slash == std::string::npos ? slash : slash - at);
  const size_t colon = authority.rfind(':');
  if (colon == std::string::npos)
    return false;
  url.host = authority.substr(0, colon);
  url.port = static_cast<uint16_t>(std::atoi(authority.c_str() + colon + 1));
  if (slash != std::string::npos)
    url.path = text.substr(slash);
  return !url.host.empty() && url.port != 0;
}

}  // namespace

int main(int argc, char** argv) {
  Url url;
  const double seconds = argc == 3 ? std::atof(argv[2]) : 0;
  if (argc != 3 || !parse_url(argv[1], url) || seconds <= 0) {
    std::fprintf(stderr, "usage: rest_latency_bench URL_BASE SECONDS\n");
    return 2;
  }
  HTTP_Session_Options options;
  options.host = url.host;
  options.port = url.port;
  options.ssl = url.ssl;
  options.connect_timeout_s = 5;
  options.recv_timeout_s = 5;
  options.send_timeout_s = 5;
  if (const char* ca = std::getenv("REST_LATENCY_CA_FILE"))
    options.ca_file = ca;
  HTTP_Session session(options);
  const HTTP_Request request(HTTP_METHOD_GET, url.path, false);

  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const Clock::time_point end =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  long requests = 0;
  while (Clock::now() < end) {
    std::string body;
    String_Body_Sink sink(body);
    HTTP_Response response;
    if (!session.perform(request, nullptr, sink, response, 0)) {
      std::fprintf(stderr, "rest_latency_bench: no answer from %s\n", argv[1]);
      return 1;
    }
    ++requests;
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%.1f\t%.3f\n", requests / elapsed, elapsed * 1000.0 / requests);
  return 0;
}

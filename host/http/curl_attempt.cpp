#include "host/http/curl_attempt.h"

#include <memory>
#include <string_view>

namespace {

struct Easy_Cleanup {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};

struct Transfer {
  const Curl_Call& call;
  HTTP_Response& response;
  Curl_Attempt& attempt;
};

size_t on_read(char* buf, size_t size, size_t count, void* user) {
  const ssize_t got = static_cast<Transfer*>(user)->call.body->read(buf, size * count);
  return got < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(got);
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
  const size_t n = size * count;
  return static_cast<Transfer*>(user)->call.sink->write(data, n) ? n : 0;
}

std::string_view trimmed(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos)
    return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// Header lines arrive one at a time; a status line starts a new response (an interim 1xx
// answer comes before the final one), so it drops what came before.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  const size_t n = size * count;
  HTTP_Headers& headers = static_cast<Transfer*>(user)->response.headers;
  const std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    headers.clear();
  } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
    headers.add(std::string(trimmed(line.substr(0, colon))),
                std::string(trimmed(line.substr(colon + 1))));
  }
  return n;
}

int on_request_start(void* user, char*, char*, int, int) {
  static_cast<Transfer*>(user)->attempt.request_sent = true;
  return CURL_PREREQFUNC_OK;
}

// Applies every option in turn and stops at the first that curl refuses.
class Option_Setter {
 public:
  explicit Option_Setter(CURL* h) : h_(h) {}
  template <typename T>
  Option_Setter& operator()(CURLoption option, T value) {
    if (code_ == CURLE_OK)
      code_ = curl_easy_setopt(h_, option, value);
    return *this;
  }
  CURLcode code() const { return code_; }

 private:
  CURL* h_;
  CURLcode code_ = CURLE_OK;
};

void set_method(Option_Setter& set, const Curl_Call& call, Transfer* transfer) {
  if (call.method == HTTP_METHOD_HEAD) {
    set(CURLOPT_NOBODY, 1L);
    return;
  }
  if (call.body) {
    // curl's POST mode sends a body with whatever method CUSTOMREQUEST names; a length of -1
    // together with the caller's "Transfer-Encoding: chunked" field makes curl chunk it.
    set(CURLOPT_POST, 1L)(CURLOPT_READFUNCTION, on_read)(CURLOPT_READDATA, transfer);
    set(CURLOPT_POSTFIELDSIZE_LARGE,
        static_cast<curl_off_t>(call.chunked ? -1 : call.body->length()));
  } else {
    set(CURLOPT_HTTPGET, 1L);
  }
  // Without CUSTOMREQUEST curl names the method by its mode: POST with a body, GET without.
  const HTTP_Method by_mode = call.body ? HTTP_METHOD_POST : HTTP_METHOD_GET;
  if (call.method != by_mode)
    set(CURLOPT_CUSTOMREQUEST, http_method_name(call.method));
}

void set_transport(Option_Setter& set, const Curl_Call& call) {
  set(CURLOPT_NOSIGNAL, 1L)(CURLOPT_PROTOCOLS_STR, "http,https");
  // Only the session's own server is ever the peer: no proxy from the environment.
  set(CURLOPT_PROXY, "")(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_TCP_KEEPALIVE, 1L)(CURLOPT_FORBID_REUSE, 1L);
  // The path goes out exactly as the caller built (and signed) it: no "." or ".." segment
  // is folded away, so no request can come to name another resource than the one signed.
  set(CURLOPT_PATH_AS_IS, 1L);
  if (call.connect_timeout_s > 0)
    set(CURLOPT_CONNECTTIMEOUT, call.connect_timeout_s);
  // No whole-transfer limit (a large download may take long); a transfer that moves no byte
  // for the stall time is abandoned instead.
  if (call.stall_timeout_s > 0)
    set(CURLOPT_LOW_SPEED_LIMIT, 1L)(CURLOPT_LOW_SPEED_TIME, call.stall_timeout_s);
  set(CURLOPT_SSL_VERIFYPEER, 1L)(CURLOPT_SSL_VERIFYHOST, 2L);
  if (call.ca_file && !call.ca_file->empty())
    set(CURLOPT_CAINFO, call.ca_file->c_str());
}

}  // namespace

Curl_Attempt curl_attempt(const Curl_Call& call, HTTP_Response& response) {
  Curl_Attempt attempt;
  response.status = 0;
  response.headers.clear();
  response.error.clear();

  // Declared before the handle: curl may touch them until the handle is cleaned up.
  char reason[CURL_ERROR_SIZE] = "";
  Transfer transfer{call, response, attempt};
  std::unique_ptr<CURL, Easy_Cleanup> easy(curl_easy_init());
  if (!easy) {
    attempt.code = CURLE_FAILED_INIT;
    attempt.error = response.error = "curl_easy_init failed";
    return attempt;
  }
  Option_Setter set(easy.get());
  set(CURLOPT_ERRORBUFFER, reason)(CURLOPT_URL, call.url.c_str());
  set(CURLOPT_HTTPHEADER, const_cast<curl_slist*>(call.headers));
  set(CURLOPT_WRITEFUNCTION, on_write)(CURLOPT_WRITEDATA, &transfer);
  set(CURLOPT_HEADERFUNCTION, on_header)(CURLOPT_HEADERDATA, &transfer);
  set(CURLOPT_PREREQFUNCTION, on_request_start)(CURLOPT_PREREQDATA, &transfer);
  set_transport(set, call);
  set_method(set, call, &transfer);

  attempt.code = set.code() == CURLE_OK ? curl_easy_perform(easy.get()) : set.code();
  if (attempt.code == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    return attempt;
  }
  attempt.error = response.error = reason[0] ? reason : curl_easy_strerror(attempt.code);
  return attempt;
}

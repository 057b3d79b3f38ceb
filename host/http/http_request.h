// One HTTP request as the callers build it: method, path, header fields and query text.
#pragma once

#include <string>

#include "host/host_api.h"
#include "host/http/http_headers.h"
#include "host/http/http_types.h"

class PELLAR_HOST_API HTTP_Request {
 public:
  HTTP_Request() = default;
  // `encode` as for uri(path, encode).
  HTTP_Request(HTTP_Method method, const std::string& path, bool encode);

  HTTP_Method method() const { return method_; }
  void method(HTTP_Method m) { method_ = m; }

  // The path, as it goes on the request line.
  const std::string& uri() const { return uri_; }
  // With `encode` every byte of `path` outside RFC 3986's unreserved set, '/' apart, is
  // percent-encoded; without, the path is taken as it is (the caller encoded it, and a
  // signature may already cover exactly that text).
  void uri(const std::string& path, bool encode);

  HTTP_Headers& headers() { return headers_; }
  const HTTP_Headers& headers() const { return headers_; }

  // The query text without its '?', e.g. "a=1&b=2": callers append encoded pairs to it.
  std::string& query_string() { return query_; }
  const std::string& query_string() const { return query_; }

  // Sets or removes "Transfer-Encoding: chunked"; the field is what the transport acts on.
  void chunked_transfer_encoding(bool on);
  bool chunked() const;

 private:
  HTTP_Method method_ = HTTP_METHOD_NONE;
  std::string uri_;
  HTTP_Headers headers_;
  std::string query_;
};

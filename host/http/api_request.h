// A request to a cloud API: an HTTP request plus what a signer needs to know about it.
//
// Derived requests that carry a body override body() and content_length(); the signer and
// the JSON client read the body only through these hooks, so the text signed and the text
// sent are the same bytes.
#pragma once

#include <cstddef>
#include <string>

#include "host/host_api.h"
#include "host/http/http_request.h"
#include "host/http/http_types.h"

namespace cloud {

class PELLAR_HOST_API API_Request_Base {
 public:
  // `service` is the signing service name of the credential scope.
  API_Request_Base(HTTP_Method method, std::string service);
  virtual ~API_Request_Base();

  HTTP_Request& request() { return request_; }
  const HTTP_Request& request() const { return request_; }
  HTTP_Method method() const { return request_.method(); }
  const std::string& service() const { return service_; }

  // The request's query buffer as it stands.
  virtual std::string query_string() const;
  // content_length() > 0.
  virtual bool has_body() const;
  // The body as body() and content_length() give it.
  virtual void make_body(const char*& text, size_t& length) const;
  virtual const char* body() const;
  virtual size_t content_length() const;
  // A method is set and the path is not empty.
  virtual bool valid() const;
  // Lower-case hex SHA-256 of the body (of the empty text when there is none).
  virtual std::string content_sha256() const;

 private:
  HTTP_Request request_;
  std::string service_;
};

}  // namespace cloud

// A cloud request that carries a body text, as the module's platform requests do.
#pragma once

#include <string>
#include <utility>

#include "host/http/api_request.h"

class Body_Request : public cloud::API_Request_Base {
 public:
  Body_Request(HTTP_Method method, const std::string& path, std::string service,
               std::string body = {})
      : API_Request_Base(method, std::move(service)), body_(std::move(body)) {
    request().uri(path, false);
  }
  const char* body() const override { return body_.c_str(); }
  size_t content_length() const override { return body_.size(); }

 private:
  std::string body_;
};

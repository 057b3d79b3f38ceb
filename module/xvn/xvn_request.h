// One request to the platform's REST API. The signer reads the body through the hooks below,
// so the text held here is exactly what the signature covers and what is sent.
#pragma once

#include <string>

#include "host/http/api_request.h"

namespace velmoraxvn {

class XVN_Request : public cloud::API_Request_Base {
 public:
  XVN_Request(HTTP_Method method, const std::string& uri, const std::string& service)
      : API_Request_Base(method, service) {
    request().uri(uri, false);
  }

  void body(const std::string& text) { body_ = text; }
  const char* body() const override { return body_.c_str(); }
  size_t content_length() const override { return body_.size(); }

 private:
  std::string body_;
};

}  // namespace velmoraxvn

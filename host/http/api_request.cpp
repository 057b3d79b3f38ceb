/*
 * Supplies the defaults of a request without a body. has_body(), make_body() and content_sha256()
 * all rest on body() and content_length(), so a derived class that overrides those two changes the
 * rest with them.
 */
#include "host/http/api_request.h"

#include <string_view>
#include <utility>

#include "host/http/sha256_digest.h"

namespace cloud {

API_Request_Base::API_Request_Base(HTTP_Method method, std::string service)
    : service_(std::move(service)) {
  request_.method(method);
}

API_Request_Base::~API_Request_Base() = default;

std::string API_Request_Base::query_string() const {
  return request_.query_string();
}

bool API_Request_Base::has_body() const {
  return content_length() > 0;
}

void API_Request_Base::make_body(const char*& text, size_t& length) const {
  text = body();
  // A null body() counts as empty text of length 0, whatever content_length() says.
  length = text ? content_length() : 0;
  if (!text)
    text = "";
}

const char* API_Request_Base::body() const {
  return "";
}

size_t API_Request_Base::content_length() const {
  return 0;
}

bool API_Request_Base::valid() const {
  return http_method_name(method()) != nullptr && !request_.uri().empty();
}

std::string API_Request_Base::content_sha256() const {
  const char* text = nullptr;
  size_t length = 0;
  make_body(text, length);
  return sha256_hex(std::string_view(text, length));
}

}  // namespace cloud

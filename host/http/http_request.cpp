/*
 * Builds the request's path and keeps its chunked state in the header fields alone, so setting the
 * field directly and calling the setter have the same effect.
 */
#include "host/http/http_request.h"

#include <strings.h>

#include "host/http/uri_codec.h"

namespace {
constexpr const char* transfer_encoding = "Transfer-Encoding";
}

HTTP_Request::HTTP_Request(HTTP_Method method, const std::string& path, bool encode)
    : method_(method) {
  uri(path, encode);
}

void HTTP_Request::uri(const std::string& path, bool encode) {
  uri_ = encode ? uri_encode(path, false) : path;
}

void HTTP_Request::chunked_transfer_encoding(bool on) {
  if (on)
    headers_.set(transfer_encoding, "chunked");
  else
    headers_.remove(transfer_encoding);
}

bool HTTP_Request::chunked() const {
  const std::string* v = headers_.get(transfer_encoding);
  // The whole value must be "chunked", in whatever case; "gzip, chunked" gives false.
  return v && ::strcasecmp(v->c_str(), "chunked") == 0;
}

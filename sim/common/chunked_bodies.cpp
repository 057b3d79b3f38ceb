#include "sim/common/chunked_bodies.h"

#include <strings.h>

namespace {

bool is_chunked(const httplib::Request& req) {
  const std::string encoding = req.get_header_value("Transfer-Encoding");
  return strcasecmp(encoding.c_str(), "chunked") == 0;
}

}  // namespace

void read_chunked_bodies_of_every_method(httplib::Server& server) {
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
    // The step runs before httplib decides whether to read a body, and httplib decides for a
    // DELETE by the presence of Content-Length alone; the framing it then reads by is the
    // chunked one, which takes precedence over any length. The request object is the
    // server's own, not a constant, so adding the field to it is sound.
    if (req.method == "DELETE" && is_chunked(req) && !req.has_header("Content-Length"))
      const_cast<httplib::Request&>(req).headers.emplace("Content-Length", "0");
    return httplib::Server::HandlerResponse::Unhandled;
  });
}

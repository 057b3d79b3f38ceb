/*
 * Registers one handler with a match-all pattern per method; httplib serves HEAD through the Get
 * entry.
 */
#include "sim/common/route_every_request.h"

void route_every_request(httplib::Server& server, const httplib::Server::Handler& handler) {
  server.Get(".*", handler).Post(".*", handler).Put(".*", handler).Delete(".*", handler);
  server.Patch(".*", handler).Options(".*", handler);
}

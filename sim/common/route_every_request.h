// Hands every request a simulator receives, whatever its method and path, to one handler.
//
// A simulator does its own routing behind its checks (a signature, an access key, the
// loopback address), so that no path that a handler pattern fails to name can bypass them.
#pragma once

#include <httplib.h>

void route_every_request(httplib::Server& server, const httplib::Server::Handler& handler);

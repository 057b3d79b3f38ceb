// Request bodies sent with "Transfer-Encoding: chunked", whatever the method.
//
// cpp-httplib 0.11 reads the body of a POST, PUT or PATCH in any framing, but the body of a
// DELETE only when the request has a Content-Length: a chunked DELETE reaches its handler
// with an empty body and leaves the chunks unread on the connection, where they would be
// taken for the next request. The platform's clients may send any request chunked, so the
// simulators must read such a body like any other.
#pragma once

#include <httplib.h>

// Installs the pre-routing step that makes `server` read the chunked body of every method.
// It must be the server's only pre-routing handler.
void read_chunked_bodies_of_every_method(httplib::Server& server);

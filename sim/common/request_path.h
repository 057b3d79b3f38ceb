// The path of a request exactly as the client sent it.
#pragma once

#include <httplib.h>

#include <string>

// The request target up to the query: not percent-decoded (httplib's own `path` is), since a
// signature covers the bytes the client sent and ids are matched as they were inserted.
std::string raw_request_path(const httplib::Request& req);

// The path of a request exactly as the client sent it, and its segments decoded.
#pragma once

#include <httplib.h>

#include <string>
#include <string_view>

// The request target up to the query: not percent-decoded (httplib's own `path` is), since a
// signature covers the bytes the client sent and routes are matched on them.
std::string raw_request_path(const httplib::Request& req);

// One segment of a raw path with each %XX decoded once (a "%2520" stays "%20"). False, with
// `error` saying why, when an escape is not '%' and two hex digits, or when it stands for a
// '/' or a NUL: the segment would read as two segments, or be cut short, wherever it is kept.
bool decode_path_segment(std::string_view segment, std::string& out, std::string& error);

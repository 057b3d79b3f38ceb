// Files as HTTP bodies: a reply stored into a local file, a local file sent as a request body.
#pragma once

#include <string>

#include "host/host_api.h"
#include "host/http/http_request.h"
#include "host/http/http_session.h"
#include "host/http/http_types.h"

// Sends `request` as a GET and stores the reply body in `local_path`. The body is streamed
// into a temporary file beside it, which replaces `local_path` only on a 2xx answer; an error
// status or a transport failure leaves neither file (an older file of that name is removed,
// so that it can't pass for the download). False (logged) on any failure.
PELLAR_HOST_API bool http_session_get_file(HTTP_Session_var session, HTTP_Request& request,
                                           const std::string& local_path);

// Sends the content of `local_path` as the body of `request` with `method`, read from the file
// as it goes out, chunked when `chunked` or when the request already says so (otherwise with
// the file's size as its length). A request without a Content-Type goes as
// application/octet-stream. True on a 2xx answer; false (logged) otherwise.
PELLAR_HOST_API bool http_session_post_file(HTTP_Session_var session, HTTP_Request& request,
                                            const std::string& local_path, HTTP_Method method,
                                            bool chunked);

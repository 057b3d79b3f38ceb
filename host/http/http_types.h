// HTTP methods as the host's request objects carry them.
#pragma once

#include "host/host_api.h"

// The values are part of the interface the module compiles against.
enum HTTP_Method : int {
  HTTP_METHOD_NONE = 0,
  HTTP_METHOD_HEAD = 1,
  HTTP_METHOD_DELETE = 2,
  HTTP_METHOD_GET = 3,
  HTTP_METHOD_POST = 9,
  HTTP_METHOD_PUT = 10
};

// The method's token on the request line ("GET"); null for HTTP_METHOD_NONE and any value
// outside the enumeration.
PELLAR_HOST_API const char* http_method_name(HTTP_Method method);

// True for the 2xx statuses.
inline bool http_status_ok(int status) {
  return status >= 200 && status < 300;
}

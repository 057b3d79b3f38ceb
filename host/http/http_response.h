// What one HTTP exchange brought back.
#pragma once

#include <string>

#include "host/http/http_headers.h"

struct HTTP_Response {
  // 0 when the exchange failed in transport: the server was never reached or never answered.
  int status = 0;
  HTTP_Headers headers;
  // The reply body, when the exchange collected it in memory.
  std::string body;
  // The transport's reason for a status 0 (never a body's text).
  std::string error;

  void clear() {
    status = 0;
    headers.clear();
    body.clear();
    error.clear();
  }
};

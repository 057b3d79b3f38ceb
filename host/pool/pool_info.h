// Minimal stand-in so that the pool options compile on their own; the pool information
// request's record replaces this file.
#pragma once

#include <string>

struct Pool_Info {
  std::string uuid;
  std::string device_id;
  std::string url;
};

// How many requests backupd-sim's server API received, per method and path, counted as they
// arrive (before the access key is checked), so that a test can tell that a client sent a
// request once, or never. Shared by the request threads.
#pragma once

#include <mutex>
#include <string_view>

#include "host/json/value.h"
#include "sim/common/request_counters.h"

class Backupd_Counters {
 public:
  void count(std::string_view method, std::string_view path);
  // {"GET /q7/r/...": 2, ...}
  json_spirit::Object to_json() const;

 private:
  mutable std::mutex mutex_;
  Request_Counters counters_;
};

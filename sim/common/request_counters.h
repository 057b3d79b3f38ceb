// How many requests a simulator received, per method and path, so that a test can tell
// that a client sent something exactly once (or never re-sent it).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "host/json/value.h"

class Request_Counters {
 public:
  void count(std::string_view method, std::string_view path);
  // {"GET /a/b": 2, "POST /c": 1}
  json_spirit::Object to_json() const;
  void clear() { counts_.clear(); }

 private:
  std::map<std::string, uint64_t, std::less<>> counts_;
};

/*
 * Keys a map by method, one space and path; a new key starts at zero, and to_json() copies the
 * totals out.
 */
#include "sim/common/request_counters.h"

void Request_Counters::count(std::string_view method, std::string_view path) {
  std::string key;
  key.reserve(method.size() + 1 + path.size());
  key.append(method).append(" ").append(path);
  ++counts_[key];
}

json_spirit::Object Request_Counters::to_json() const {
  json_spirit::Object out;
  for (const auto& [key, n] : counts_)
    out.emplace(key, json_spirit::Value(static_cast<long long>(n)));
  return out;
}

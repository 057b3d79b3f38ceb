// A host (a physical node of the platform) as the web console lists it.
#pragma once

#include <string>

#include "host/json/value.h"

namespace velmoraxvn {

struct XVN_Host {
  std::string id;
  std::string name;
  std::string status;
  std::string ip;
  std::string resource_pool_id;

  bool operator==(const XVN_Host&) const = default;

  // Reads "id", "name", "status", "ip" and "az_id" (into resource_pool_id), all required
  // texts.
  bool operator<<(const json_spirit::Value& v);
  // Writes "id", "name", "status", "ip" and "resource_pool_id": the console knows no "az_id".
  bool operator>>(json_spirit::Value& v) const;
};

}  // namespace velmoraxvn

// A machine group: the folders into which the platform's users sort their machines.
#pragma once

#include <string>

#include "host/json/value.h"

namespace velmoraxvn {

struct XVN_Group {
  std::string id;
  std::string name;
  std::string resource_pool_id;

  bool operator==(const XVN_Group&) const = default;

  // Reads "id", "name" and "az_id" (into resource_pool_id), all required texts.
  bool operator<<(const json_spirit::Value& v);
  // Writes "id", "name" and "resource_pool_id".
  bool operator>>(json_spirit::Value& v) const;
};

}  // namespace velmoraxvn

// A resource pool: what the platform calls an availability zone ("az_id" in the records that
// name one).
#pragma once

#include <string>

#include "host/json/value.h"

namespace velmoraxvn {

struct XVN_Resource_Pool {
  std::string id;
  std::string name;
  std::string version;
  std::string status;

  bool operator==(const XVN_Resource_Pool&) const = default;

  // Reads "id", "name", "status" and "version", all required texts.
  bool operator<<(const json_spirit::Value& v);
  // Writes the same four members.
  bool operator>>(json_spirit::Value& v) const;
};

}  // namespace velmoraxvn

// A cluster of a resource pool: the target the platform's file transfer names when the TPM
// state and boot files of a machine are moved. Only read, never shown.
#pragma once

#include <string>

#include "host/json/value.h"

namespace velmoraxvn {

struct XVN_Cluster {
  std::string id;
  std::string name;
  std::string status;

  bool operator==(const XVN_Cluster&) const = default;

  // Reads "id", "name" and "status", all required texts.
  bool operator<<(const json_spirit::Value& v);
};

}  // namespace velmoraxvn

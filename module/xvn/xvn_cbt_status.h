// Whether the platform tracks the changes of a machine's disks.
#pragma once

#include "host/json/value.h"

namespace velmoraxvn {

struct XVN_CBT_Status {
  enum Status { ENABLED = 1, DISABLED = 2, INVALID = 3 };

  // A status that could not be read stays as it was, so a caller that starts from INVALID
  // counts an unreadable answer as unusable tracking.
  Status status = INVALID;

  bool operator==(const XVN_CBT_Status&) const = default;

  // Reads the required bool "is_enabled".
  bool operator<<(const json_spirit::Value& v);
};

}  // namespace velmoraxvn

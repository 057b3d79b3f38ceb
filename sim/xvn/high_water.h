// The most leases and snapshots the platform held at once since it started or was reset, so
// that a test can tell how many machines a client backed up at the same time.
#pragma once

#include <cstddef>

#include "host/json/value.h"

struct Platform_Model;

class High_Water {
 public:
  // Takes in the platform as it is after a change.
  void note(const Platform_Model& model);
  // {"leases": n, "snapshots": n}
  json_spirit::Object to_json() const;
  void clear() { *this = High_Water{}; }

 private:
  std::size_t leases_ = 0;
  std::size_t snapshots_ = 0;
};

/*
 * Keeps two separate peaks: after 2 leases with 3 snapshots and then 1 lease with 4, it reports 2
 * leases and 4 snapshots.
 */
#include "sim/xvn/high_water.h"

#include <algorithm>

#include "sim/xvn/platform_model.h"

void High_Water::note(const Platform_Model& model) {
  leases_ = std::max(leases_, model.leases.size());
  snapshots_ = std::max(snapshots_, model.snapshots.size());
}

json_spirit::Object High_Water::to_json() const {
  return json_spirit::Object{{"leases", static_cast<long long>(leases_)},
                             {"snapshots", static_cast<long long>(snapshots_)}};
}

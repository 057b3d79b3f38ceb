// The last base backup of a machine: what the backup servant needs of it to build on it, and
// the catalog's "base_catalog" view that finds it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/backupd/catalog_operator.h"

namespace velmoraxvn {

struct Base_Catalog {
  int64_t checkpoint_id = 0;
  std::string set_uuid;
  std::string incarnation;
  std::string minor_resource_id;
  // The "object" of each piece of the base set, in the set's order.
  std::vector<std::string> pieces;
};

// The last set of the machine in the pool that a backup of `backup_type` builds on: for a
// "cumulative" backup the last full set, for any other the last set of any type. The view
// lists the sets oldest first, so the last element is the base.
bool get_last_base_catalog(RESTful_Catalog_Operator& op, const std::string& vm_id,
                           const std::string& resource_uuid, const std::string& pool_uuid,
                           const std::string& backup_type, Base_Catalog& out);

}  // namespace velmoraxvn

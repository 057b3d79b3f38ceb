// The catalog's views of whole backup sets, asked of the "velmoraxvn" component through the
// host's catalog operator: one set by its uuid ("catalogs") and the chain of sets a restore
// needs ("restore"). Nothing here is retried: the operator's own retry settings apply.
#pragma once

#include <string>
#include <vector>

#include "host/backupd/catalog_operator.h"
#include "host/backupd/velmoraxvn_backup_set.h"

namespace velmoraxvn {

// The set `set_uuid` of the resource.
bool get_catalog(RESTful_Catalog_Operator& op, const std::string& set_uuid,
                 const std::string& resource_uuid, VelmoraXVN_Backup_Set& out);

// The sets a restore of `set_uuid` reads, in the view's order (the full set first). On a set
// that can't be read the call is false and `out` keeps the sets before it.
bool get_restore_catalogs(RESTful_Catalog_Operator& op, const std::string& set_uuid,
                          const std::string& resource_uuid,
                          std::vector<VelmoraXVN_Backup_Set>& out);

}  // namespace velmoraxvn

// Reads one backup set object, as the catalog's views answer it, into the host's record.
#pragma once

#include "host/backupd/velmoraxvn_backup_set.h"
#include "host/json/value.h"

namespace velmoraxvn {

// Every key of the set is required but "cdroms", "storages" and "pieces"; elements of the two
// lists that are no objects are skipped. False, logged with the whole object, when a key is
// missing or of another kind; `out` is then partly filled and is for the caller to drop.
bool load_backup_set(const json_spirit::Object& obj, VelmoraXVN_Backup_Set& out);

}  // namespace velmoraxvn

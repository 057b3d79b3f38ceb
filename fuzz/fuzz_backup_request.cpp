// The backup servant's request records: the job-wide "backup_params" and the machine's
// "backup_entry". What the job side stores, the servant loads: a stored record loads again to
// the same record.

#include "fuzz/fuzz_support.h"
#include "fuzz/json_target.h"
#include "module/common/backup_source_entry.h"
#include "module/common/vm_backup_params.h"

void fuzz::check_document(const json_spirit::Value& doc) {
  fuzz::for_each_container(doc, [](const json_spirit::Value& v) {
    fuzz::check_store_reloads<velmoraxvn::VM_Backup_Params>(v);
    fuzz::check_store_reloads<velmoraxvn::Backup_Source_Entry>(v);
  });
}

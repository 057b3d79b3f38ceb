// The restore servant's request records: the job-wide "restore_params" and the machine's entry
// (also the console's restore source entries). A stored record loads again to the same record.

#include "fuzz/fuzz_support.h"
#include "fuzz/json_target.h"
#include "module/common/restore_source_entry.h"
#include "module/common/vm_restore_params.h"

void fuzz::check_document(const json_spirit::Value& doc) {
  fuzz::for_each_container(doc, [](const json_spirit::Value& v) {
    fuzz::check_store_reloads<velmoraxvn::VM_Restore_Params>(v);
    fuzz::check_store_reloads<velmoraxvn::Restore_Source_Entry>(v);
  });
}

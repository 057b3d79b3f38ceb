// The backup servant's request records: the job-wide "backup_params" and the machine's
// "backup_entry". What the job side stores, the servant loads: a stored record loads again to
// the same record.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "module/common/backup_source_entry.h"
#include "module/common/vm_backup_params.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  json_spirit::Value doc;
  if (!fuzz::parse_input(data, size, doc))
    return 0;
  fuzz::for_each_container(doc, [](const json_spirit::Value& v) {
    fuzz::check_store_reloads<velmoraxvn::VM_Backup_Params>(v);
    fuzz::check_store_reloads<velmoraxvn::Backup_Source_Entry>(v);
  });
  return 0;
}

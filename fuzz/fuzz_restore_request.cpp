// The restore servant's request records: the job-wide "restore_params" and the machine's entry
// (also the console's restore source entries). A stored record loads again to the same record.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "module/common/restore_source_entry.h"
#include "module/common/vm_restore_params.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  json_spirit::Value doc;
  if (!fuzz::parse_input(data, size, doc))
    return 0;
  fuzz::for_each_container(doc, [](const json_spirit::Value& v) {
    fuzz::check_store_reloads<velmoraxvn::VM_Restore_Params>(v);
    fuzz::check_store_reloads<velmoraxvn::Restore_Source_Entry>(v);
  });
  return 0;
}

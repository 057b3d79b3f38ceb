// Change tracking's answers: a page of a disk's changed areas and a machine's tracking status.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "module/xvn/xvn_cbt_status.h"
#include "module/xvn/xvn_changed_area.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  json_spirit::Value doc;
  if (!fuzz::parse_input(data, size, doc))
    return 0;
  fuzz::for_each_container(doc, [](const json_spirit::Value& v) {
    velmoraxvn::XVN_Disk_Changed_Area page;
    (void)(page << v);
    velmoraxvn::XVN_CBT_Status status;
    (void)(status << v);
  });
  return 0;
}

// The fuzzer's entry points for the targets that read JSON (json_target.h).

#include "fuzz/json_target.h"

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  json_spirit::Value doc;
  if (fuzz::parse_input(data, size, doc))
    fuzz::check_document(doc);
  return 0;
}

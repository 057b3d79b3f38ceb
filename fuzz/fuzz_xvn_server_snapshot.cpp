// The platform's snapshot of a machine (its nested answer) and a machine's snapshot list.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "module/xvn/json_array_objects.h"
#include "module/xvn/xvn_server_snapshot.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  json_spirit::Value doc;
  if (!fuzz::parse_input(data, size, doc))
    return 0;
  fuzz::for_each_container(doc, [](const json_spirit::Value& v) {
    velmoraxvn::XVN_Server_Snapshot snapshot;
    (void)(snapshot << v);
    velmoraxvn::Snapshot_List_Item item;
    (void)(item << v);
    if (v.type() == json_spirit::array_type) {
      std::vector<velmoraxvn::Snapshot_List_Item> items;
      (void)velmoraxvn::json_array_to_objects<velmoraxvn::Snapshot_List_Item>(v.get_array(), items);
    }
  });
  return 0;
}

// The platform's machine records: a machine, one of its disks, and a list of machines.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "module/xvn/json_array_objects.h"
#include "module/xvn/xvn_server.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  json_spirit::Value doc;
  if (!fuzz::parse_input(data, size, doc))
    return 0;
  fuzz::for_each_container(doc, [](const json_spirit::Value& v) {
    fuzz::load_and_store<velmoraxvn::XVN_Server>(v);
    fuzz::load_and_store<velmoraxvn::XVN_Server::Disk>(v);
    if (v.type() == json_spirit::array_type) {
      std::vector<velmoraxvn::XVN_Server> servers;
      (void)velmoraxvn::json_array_to_objects<velmoraxvn::XVN_Server>(v.get_array(), servers);
    }
  });
  return 0;
}

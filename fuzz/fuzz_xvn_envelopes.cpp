// The platform's reply envelopes: one resource, a page of a list (its "data", "next_page_num"
// and "total_size"), and the answers about tasks.

#include <cstddef>
#include <cstdint>
#include <exception>

#include "fuzz/fuzz_support.h"
#include "module/xvn/xvn_envelopes.h"
#include "module/xvn/xvn_task.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  json_spirit::Value reply;
  if (!fuzz::parse_input(data, size, reply))
    return 0;
  // The envelopes report a reply they cannot read by throwing; the client catches that.
  try {
    velmoraxvn::XVN_Find_Response found;
    found.load(reply);
  } catch (const std::exception&) {
  }
  try {
    velmoraxvn::XVN_List_Response page;
    page.load(reply);
  } catch (const std::exception&) {
  }
  velmoraxvn::XVN_Task_Response answer;
  (void)(answer << reply);
  fuzz::for_each_container(reply, [](const json_spirit::Value& v) {
    velmoraxvn::XVN_Task task;
    (void)(task << v);
  });
  return 0;
}

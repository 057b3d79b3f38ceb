// The platform's reply envelopes: one resource, a page of a list (its "data", "next_page_num"
// and "total_size"), and the answers about tasks.

#include <exception>

#include "fuzz/fuzz_support.h"
#include "fuzz/json_target.h"
#include "module/xvn/xvn_envelopes.h"
#include "module/xvn/xvn_task.h"

void fuzz::check_document(const json_spirit::Value& reply) {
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
}

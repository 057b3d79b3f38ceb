// The platform's storage records and a list of them.

#include "fuzz/fuzz_support.h"
#include "fuzz/json_target.h"
#include "module/xvn/xvn_storage.h"

void fuzz::check_document(const json_spirit::Value& doc) {
  fuzz::for_each_container(doc, [](const json_spirit::Value& v) {
    fuzz::load_and_store<velmoraxvn::XVN_Storage>(v);
    fuzz::load_list<velmoraxvn::XVN_Storage>(v);
  });
}

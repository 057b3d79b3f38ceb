// The platform's snapshot of a machine (its nested answer) and a machine's snapshot list.

#include "fuzz/fuzz_support.h"
#include "fuzz/json_target.h"
#include "module/xvn/xvn_server_snapshot.h"

void fuzz::check_document(const json_spirit::Value& doc) {
  fuzz::for_each_container(doc, [](const json_spirit::Value& v) {
    velmoraxvn::XVN_Server_Snapshot snapshot;
    (void)(snapshot << v);
    velmoraxvn::Snapshot_List_Item item;
    (void)(item << v);
    fuzz::load_list<velmoraxvn::Snapshot_List_Item>(v);
  });
}

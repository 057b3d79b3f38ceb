// Change tracking's answers: a page of a disk's changed areas and a machine's tracking status.

#include "fuzz/fuzz_support.h"
#include "fuzz/json_target.h"
#include "module/xvn/xvn_cbt_status.h"
#include "module/xvn/xvn_changed_area.h"

void fuzz::check_document(const json_spirit::Value& doc) {
  fuzz::for_each_container(doc, [](const json_spirit::Value& v) {
    velmoraxvn::XVN_Disk_Changed_Area page;
    (void)(page << v);
    velmoraxvn::XVN_CBT_Status status;
    (void)(status << v);
  });
}

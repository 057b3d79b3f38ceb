// A machine's configuration parts in their flat forms, as a backup set keeps them and a restore
// reads them back: each part that loads stores a form that loads again to the same part.

#include "fuzz/fuzz_support.h"
#include "fuzz/json_target.h"
#include "module/xvn/server_config.h"
#include "module/xvn/xvn_snapshot_config.h"

void fuzz::check_document(const json_spirit::Value& doc) {
  fuzz::for_each_container(doc, [](const json_spirit::Value& v) {
    using namespace velmoraxvn::snapshot_config;
    fuzz::check_store_reloads<Memory>(v);
    fuzz::check_store_reloads<CPU>(v);
    fuzz::check_store_reloads<BIOS>(v);
    fuzz::check_store_reloads<OS_Options>(v);
    fuzz::check_store_reloads<Graphics>(v);
    fuzz::check_store_reloads<Disk>(v);
    fuzz::load_and_store<Network_Adapter>(v);
    fuzz::load_and_store<CDROM>(v);
    fuzz::load_and_store<velmoraxvn::Server_Config::Disk>(v);
    fuzz::load_and_store<velmoraxvn::Server_Config::Advanced_Options>(v);
  });
}

// The inventory records the web console lists: clusters, groups, hosts, resource pools and
// their physical resources, switches and tags.

#include "fuzz/fuzz_support.h"
#include "fuzz/json_target.h"
#include "module/xvn/xvn_inventory_cluster.h"
#include "module/xvn/xvn_inventory_group.h"
#include "module/xvn/xvn_inventory_host.h"
#include "module/xvn/xvn_inventory_physical_resources.h"
#include "module/xvn/xvn_inventory_pool.h"
#include "module/xvn/xvn_inventory_switch.h"
#include "module/xvn/xvn_inventory_tag.h"

void fuzz::check_document(const json_spirit::Value& doc) {
  fuzz::for_each_container(doc, [](const json_spirit::Value& v) {
    using namespace velmoraxvn;
    fuzz::load_and_store<XVN_Cluster>(v);
    fuzz::load_and_store<XVN_Group>(v);
    fuzz::load_and_store<XVN_Host>(v);
    fuzz::load_and_store<XVN_Resource_Pool_Physical_Resources>(v);
    fuzz::load_and_store<XVN_Resource_Pool>(v);
    fuzz::load_and_store<XVN_Classic_Switch>(v);
    fuzz::load_and_store<XVN_Classic_Switch::XVN_Vlan>(v);
    fuzz::load_and_store<XVN_Tag>(v);
  });
}

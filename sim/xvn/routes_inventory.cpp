// The platform's inventory besides machines: resource pools with their physical resources,
// hosts, storages, groups, clusters, tags and classic switches, served as the seed gave them.
// Every list but the pools' and the tags' is narrowed by the pool ("az_id"). A pool's
// "physical_resources" are answered only by the pool's own path, as {"az_id": id,
// "physical_resources": [...]}, not in the list of pools.
#include "host/json/object_get.h"
#include "sim/xvn/record_filter.h"
#include "sim/xvn/xvn_routes.h"
#include "sim/xvn/xvn_seed.h"

namespace {

constexpr Record_Filter BY_POOL[] = {{"az_id", {"/az_id", nullptr}}};

const Xvn_Inventory& inventory(const Xvn_Call& call) {
  return call.seed.inventory;
}

Xvn_Answer list_of(const json_spirit::Array& records, const Xvn_Call& call) {
  return Xvn_Answer::of_collection(select_records(records, call, BY_POOL));
}

Xvn_Answer list_pools(const Xvn_Call& call) {
  json_spirit::Array pools = inventory(call).resource_pools;
  for (json_spirit::Value& pool : pools)
    pool.get_obj().erase("physical_resources");
  return Xvn_Answer::of_collection(std::move(pools));
}

Xvn_Answer find_pool(const Xvn_Call& call) {
  const std::string& id = call.param("id");
  const json_spirit::Object* pool = find_inventory(inventory(call).resource_pools, id);
  if (!pool)
    return Xvn_Answer::not_found("resource pool", id);
  const json_spirit::Array* resources = json_spirit::object_get_array(*pool, "physical_resources");
  return Xvn_Answer::of_resource(json_spirit::Object{
      {"az_id", id}, {"physical_resources", resources ? *resources : json_spirit::Array()}});
}

Xvn_Answer list_tags(const Xvn_Call& call) {
  return Xvn_Answer::of_collection(inventory(call).tags);
}

Xvn_Answer list_storages(const Xvn_Call& call) {
  return list_of(inventory(call).storages, call);
}

Xvn_Answer list_switches(const Xvn_Call& call) {
  return list_of(inventory(call).switches, call);
}

Xvn_Answer list_hosts(const Xvn_Call& call) {
  return list_of(inventory(call).hosts, call);
}

Xvn_Answer list_groups(const Xvn_Call& call) {
  return list_of(inventory(call).groups, call);
}

Xvn_Answer list_clusters(const Xvn_Call& call) {
  return list_of(inventory(call).clusters, call);
}

constexpr Xvn_Route ROUTES[] = {
    {"GET", "/ovrin/20180725/azs", list_pools},
    {"GET", "/ovrin/20180725/azs/{id}", find_pool},
    {"GET", "/ovrin/20180725/servers/tags", list_tags},
    {"GET", "/ovrin/20200725/storages", list_storages},
    {"GET", "/ovrin/20180725/classic-bvswitches", list_switches},
    {"GET", "/ovrin/20190725/hosts", list_hosts},
    {"GET", "/ovrin/20180725/server-groups", list_groups},
    {"GET", "/ovrin/20190725/clusters", list_clusters},
};

}  // namespace

std::span<const Xvn_Route> inventory_routes() {
  return ROUTES;
}

/*
 * Answers a browse request by matching the stored resource type against fixed names and calling
 * the platform client's listing for it. Most types follow one path: optional string params become
 * query members, the client fills a vector of records, and store_listing turns them into an array
 * tagged for the console. Physical resources and disks differ: they need a param of their own and
 * store a single record's value without those tags. A false from any step comes back from handle
 * as the failure of the request.
 */
#include "module/websvcs_agent/lister_handler.h"

#include <ace/Log_Msg.h>

#include <vector>

#include "module/vorx/check.h"
#include "module/vorx/json_check.h"
#include "module/xvn/json_array_objects.h"
#include "module/xvn/xvn_inventory_group.h"
#include "module/xvn/xvn_inventory_host.h"
#include "module/xvn/xvn_inventory_physical_resources.h"
#include "module/xvn/xvn_inventory_pool.h"
#include "module/xvn/xvn_inventory_switch.h"
#include "module/xvn/xvn_inventory_tag.h"
#include "module/xvn/xvn_restful_client.h"
#include "module/xvn/xvn_server.h"
#include "module/xvn/xvn_storage.h"

namespace velmoraxvn {

namespace {

using Params = XVN_RESTful_Client::Params;

// The string param `key`, or null when the params are no object or it is missing or of
// another kind (such a param is ignored).
const std::string* optional_string(const json_spirit::Value& params, const char* key) {
  // The pointer handed back points into params, so it may be used only while params is alive and
  // unchanged.
  if (params.type() != json_spirit::obj_type)
    return nullptr;
  const json_spirit::Object& o = params.get_obj();
  const auto it = o.find(key);
  return it != o.end() && it->second.type() == json_spirit::str_type ? &it->second.get_str()
                                                                     : nullptr;
}

// Adds the query member `query_key` from the param `key` when that param is present.
void add_query(Params& query, const json_spirit::Value& params, const char* key,
               const char* query_key) {
  // An empty string counts as present and is sent as an empty query value; only a missing or
  // non-string param leaves the member out.
  if (const std::string* value = optional_string(params, key))
    query[query_key] = *value;
}

// Stores the records into an array of objects, each told whether the console can open it
// further and which type it is (replacing a "type" of the record's own).
template <typename Record>
bool store_listing(const std::vector<Record>& records, const std::string& type, bool has_children,
                   json_spirit::Value& result) {
  // Records are converted into a local array, so when conversion fails result keeps whatever it
  // held before.
  json_spirit::Array array;
  if (!objects_to_json_array<Record>(records, array))
    return false;
  for (json_spirit::Value& v : array) {
    // An element that is no object can't carry the two members; it stays in the array as it is.
    if (v.type() != json_spirit::obj_type)
      continue;
    json_spirit::Object& o = v.get_obj();
    o["has_children"] = has_children;
    o["type"] = type;
  }
  result = std::move(array);
  return true;
}

bool list_physical_resources(const JSON_RPC_Request& req, XVN_RESTful_Client& client,
                             json_spirit::Value& result) {
  // Here the pool is required, unlike in the filtered listings: the id is dereferenced for the
  // client call, so both checks have to come first.
  VORX_CHECK_NOT_JSON_OBJECT(req.params, false);
  const std::string* resource_pool_id = optional_string(req.params, "resource_pool_id");
  VORX_CHECK_NULL(resource_pool_id, false);
  XVN_Resource_Pool_Physical_Resources resources;
  return client.resource_pool_physical_resources(*resource_pool_id, resources) &&
         (resources >> result);
}

bool list_disks(const JSON_RPC_Request& req, XVN_RESTful_Client& client,
                json_spirit::Value& result) {
  VORX_CHECK_NOT_JSON_OBJECT(req.params, false);
  const std::string* vm_uuid = optional_string(req.params, "vm_uuid");
  VORX_CHECK_NULL(vm_uuid, false);
  XVN_Server server;
  if (!client.find_server(*vm_uuid, server))
    return false;
  // Each disk is renamed to show where it lies: storage_name "ds1" with storage_file "vm/a.img"
  // gives "[ds1]vm/a.img". Only the local record changes, and it must happen before the record is
  // written to result.
  for (XVN_Server::Disk& disk : server.disks)
    disk.name = "[" + disk.storage_name + "]" + disk.storage_file;
  return server >> result;
}

bool list_storages(const json_spirit::Value& params, XVN_RESTful_Client& client,
                   const std::string& type, json_spirit::Value& result) {
  Params query;
  add_query(query, params, "resource_pool_id", "az_id");
  const std::string* host_id = optional_string(params, "host_id");
  std::vector<XVN_Storage> storages;
  // A non-empty host_id selects a different client call instead of becoming a query member, and an
  // empty one counts as absent. The pool filter goes along in both cases.
  const bool listed = host_id && !host_id->empty()
                          ? client.list_storages_contains_host(&query, *host_id, storages)
                          : client.list_storages(&query, storages);
  return listed && store_listing(storages, type, false, result);
}

bool list_servers(const json_spirit::Value& params, XVN_RESTful_Client& client,
                  const std::string& type, json_spirit::Value& result) {
  // The query starts with a fixed type member, and the optional filters are added under other
  // keys, so no param can replace it.
  Params query{{"type", "ostrel"}};
  add_query(query, params, "resource_pool_id", "az_id");
  add_query(query, params, "host_id", "host_id");
  add_query(query, params, "group_id", "group_id");
  add_query(query, params, "tag_id", "tag_id");
  std::vector<XVN_Server> servers;
  if (!client.list_servers(&query, servers) || !store_listing(servers, type, false, result))
    return false;
  // store_listing has just put an array into result, which get_array relies on; that is why the
  // failure return comes first. The disks are dropped from each listed machine, and list_disks
  // gives them for one machine.
  for (json_spirit::Value& v : result.get_array())
    if (v.type() == json_spirit::obj_type)
      v.get_obj().erase("disks");
  return true;
}

// A list narrowed by the resource pool only.
template <typename Record>
bool list_in_pool(bool (XVN_RESTful_Client::*list)(const Params*, std::vector<Record>&),
                  const json_spirit::Value& params, XVN_RESTful_Client& client,
                  const std::string& type, bool has_children, json_spirit::Value& result) {
  // Record is deduced from the client method passed in, so one body serves hosts and classic
  // switches with the same filter and tagging.
  Params query;
  add_query(query, params, "resource_pool_id", "az_id");
  std::vector<Record> records;
  return (client.*list)(&query, records) && store_listing(records, type, has_children, result);
}

bool list_groups(const json_spirit::Value& params, XVN_RESTful_Client& client,
                 const std::string& type, json_spirit::Value& result) {
  Params query;
  add_query(query, params, "resource_pool_id", "az_id");
  std::vector<XVN_Group> groups;
  // A failed listing returns before the extra group is added, so the console never gets "default"
  // alone in place of an error. A successful but empty listing does give that single entry, and
  // otherwise it comes last.
  if (!client.list_groups(&query, groups))
    return false;
  // Machines outside every group are offered as one more group, "default".
  groups.push_back(XVN_Group{"", "default", ""});
  return store_listing(groups, type, false, result);
}

}  // namespace

bool Lister_Handler::handle(JSON_RPC_Request& request, XVN_RESTful_Client& client,
                            json_spirit::Value& result) {
  // Type names are compared exactly, letter case included. Params are handed on unchecked, since
  // the filtered listings treat a non-object as no filters at all.
  const json_spirit::Value& params = request.params;
  if (type_ == "ResourcePool") {
    // Pools are listed without a query, so params have no effect here.
    std::vector<XVN_Resource_Pool> pools;
    return client.list_resource_pools(nullptr, pools) && store_listing(pools, type_, true, result);
  }
  if (type_ == "PhysicalResources")
    return list_physical_resources(request, client, result);
  if (type_ == "Storage")
    return list_storages(params, client, type_, result);
  if (type_ == "HostSystem")
    return list_in_pool(&XVN_RESTful_Client::list_hosts, params, client, type_, true, result);
  if (type_ == "VirtualMachine")
    return list_servers(params, client, type_, result);
  if (type_ == "ClassicSwitch")
    return list_in_pool(&XVN_RESTful_Client::list_classic_switches, params, client, type_, false,
                        result);
  if (type_ == "Group")
    return list_groups(params, client, type_, result);
  if (type_ == "Disk")
    return list_disks(request, client, result);
  if (type_ == "Tag") {
    // The empty array is set before the platform is asked, so result is an array even when the tag
    // listing fails and handle returns false.
    result = json_spirit::Array();
    std::vector<XVN_Tag> tags;
    return client.list_tags(nullptr, tags) && store_listing(tags, type_, true, result);
  }
  // An unknown type ends here without a log line of its own.
  return false;
}

}  // namespace velmoraxvn

// Platform operations on the inventory and on machines.

#include <ace/Log_Msg.h>

#include <algorithm>

#include "module/json_spirit/object_inserter.h"
#include "module/xvn/json_array_objects.h"
#include "module/xvn/server_config.h"
#include "module/xvn/xvn_inventory_cluster.h"
#include "module/xvn/xvn_inventory_group.h"
#include "module/xvn/xvn_inventory_host.h"
#include "module/xvn/xvn_inventory_physical_resources.h"
#include "module/xvn/xvn_inventory_pool.h"
#include "module/xvn/xvn_inventory_switch.h"
#include "module/xvn/xvn_inventory_tag.h"
#include "module/xvn/xvn_paths.h"
#include "module/xvn/xvn_platform_requests.h"
#include "module/xvn/xvn_restful_client.h"
#include "module/xvn/xvn_storage.h"

namespace velmoraxvn {

namespace {

// Judged by the end of the id alone: "pool1_local" is local, "pool1_local2" is not.
bool is_local_storage(const XVN_Storage& s) {
  return s.id.ends_with("_local");
}

}  // namespace

// `out` is replaced only after the request and the reading of its reply have both succeeded; on
// failure it keeps its text.
bool XVN_RESTful_Client::version(std::string& out) {
  json_spirit::Value reply;
  XVN_Version v;
  if (!get("/ovrin/20180725/system/version", reply) || !(v << reply))
    return false;
  out = std::move(v.version);
  return true;
}

bool XVN_RESTful_Client::list_resource_pools(const Params* params,
                                             std::vector<XVN_Resource_Pool>& out) {
  return list_objects<XVN_Resource_Pool>("/ovrin/20180725/azs", params, out);
}

bool XVN_RESTful_Client::resource_pool_physical_resources(
    const std::string& pool_id, XVN_Resource_Pool_Physical_Resources& out) {
  std::string path;
  return xvn_path(path, "/ovrin/20180725/azs/%s", pool_id) && find_object(path, out);
}

// The test list_servers applies to what the platform returns. find_server does not apply it, so a
// machine of another type can be found by its id though it never shows up in the list.
bool XVN_RESTful_Client::filter_server(const XVN_Server& server) {
  return server.vmtype == "vm" || server.vmtype == "derive";
}

bool XVN_RESTful_Client::list_servers(const Params* params, std::vector<XVN_Server>& out) {
  return list_objects_if<XVN_Server>("/ovrin/20190725/servers", params, out, &filter_server);
}

bool XVN_RESTful_Client::find_server(const std::string& server_id, XVN_Server& out) {
  std::string path;
  return xvn_path(path, "/ovrin/20180725/servers/%s", server_id) && find_object(path, out);
}

// The action is part of the path, so the request carries no body; the same holds for stop_server.
bool XVN_RESTful_Client::start_server(const std::string& server_id, XVN_Task_Response& answer) {
  std::string path;
  return xvn_path(path, "/ovrin/20180725/servers/%s/start", server_id) &&
         send_task(HTTP_METHOD_POST, path, nullptr, answer);
}

bool XVN_RESTful_Client::stop_server(const std::string& server_id, XVN_Task_Response& answer) {
  std::string path;
  return xvn_path(path, "/ovrin/20180725/servers/%s/stop", server_id) &&
         send_task(HTTP_METHOD_POST, path, nullptr, answer);
}

// If the config cannot be written as JSON, the && ends the call before a request is sent, and
// `answer` is left alone.
bool XVN_RESTful_Client::create_server_with_config(const Server_Config& config,
                                                   XVN_Task_Response& answer) {
  json_spirit::Value body;
  return (config >> body) &&
         send_task(HTTP_METHOD_POST, "/ovrin/20180725/servers/config", &body, answer);
}

// Same path and same body as for creating; the method, PUT instead of POST, is the whole
// difference.
bool XVN_RESTful_Client::update_server_config(const Server_Config& config,
                                              XVN_Task_Response& answer) {
  json_spirit::Value body;
  return (config >> body) &&
         send_task(HTTP_METHOD_PUT, "/ovrin/20180725/servers/config", &body, answer);
}

// Sends the disks as a bare JSON array, not wrapped in an object. An empty list is not refused
// here: it is sent as an empty array.
bool XVN_RESTful_Client::update_server_disks(const std::string& server_id,
                                             const XVN_Server::Disks& disks,
                                             XVN_Task_Response& answer) {
  std::string path;
  if (!xvn_path(path, "/ovrin/20200725/servers/%s", server_id))
    return false;
  json_spirit::Array body;
  for (const XVN_Server::Disk& d : disks) {
    json_spirit::Object o;
    // "storage_file" joins two fields: storage "s1" and file "a.img" give "s1:a.img". A disk that
    // is not an old one goes without the member, whatever those fields hold.
    json_spirit::insert(o)("id", d.id)("size_mb", d.size_mb)("preallocate", d.preallocate)(
        "type", d.type)("is_old_disk", d.is_old_disk)(
        "storage_file",
        (d.storage_id + ":" + d.storage_file) | json_spirit::skip_if(!d.is_old_disk));
    body.push_back(std::move(o));
  }
  json_spirit::Value v(std::move(body));
  return send_task(HTTP_METHOD_PUT, path, &v, answer);
}

// For callers that need no reason for a failure; the overload below also tells whether the machine
// was missing.
bool XVN_RESTful_Client::delete_server(const std::string& server_id) {
  std::string path;
  json_spirit::Value reply;
  return xvn_path(path, "/ovrin/20180725/servers/%s", server_id) && del(path, reply);
}

// A missing machine still returns false, with `not_found` set. A caller for whom "already gone" is
// as good as deleted has to check the flag as well as the result.
bool XVN_RESTful_Client::delete_server(const std::string& server_id, bool& not_found) {
  not_found = false;
  std::string path;
  json_spirit::Value reply;
  if (!xvn_path(path, "/ovrin/20180725/servers/%s", server_id))
    return false;
  // Starts at 0 so that a failure that yields no HTTP status is not mistaken for a 404.
  int status = 0;
  if (send_with_body(HTTP_METHOD_DELETE, path, nullptr, reply, &status))
    return true;
  not_found = status == 404;
  return false;
}

bool XVN_RESTful_Client::list_tags(const Params* params, std::vector<XVN_Tag>& out) {
  return list_objects<XVN_Tag>("/ovrin/20180725/servers/tags", params, out);
}

// Leaves out local storages; list_storages_contains_host does the same and narrows the list
// further.
bool XVN_RESTful_Client::list_storages(const Params* params, std::vector<XVN_Storage>& out) {
  return list_objects_if<XVN_Storage>("/ovrin/20200725/storages", params, out,
                                      [](const XVN_Storage& s) { return !is_local_storage(s); });
}

bool XVN_RESTful_Client::list_storages_contains_host(const Params* params,
                                                     const std::string& host_id,
                                                     std::vector<XVN_Storage>& out) {
  return list_objects_if<XVN_Storage>(
      "/ovrin/20200725/storages", params, out, [&host_id](const XVN_Storage& s) {
        // The host must be named in the storage's own list, so a storage that lists no hosts is
        // dropped.
        return !is_local_storage(s) &&
               std::find(s.host_ids.begin(), s.host_ids.end(), host_id) != s.host_ids.end();
      });
}

bool XVN_RESTful_Client::list_classic_switches(const Params* params,
                                               std::vector<XVN_Classic_Switch>& out) {
  return list_objects<XVN_Classic_Switch>("/ovrin/20180725/classic-bvswitches", params, out);
}

bool XVN_RESTful_Client::list_hosts(const Params* params, std::vector<XVN_Host>& out) {
  return list_objects<XVN_Host>("/ovrin/20190725/hosts", params, out);
}

bool XVN_RESTful_Client::list_groups(const Params* params, std::vector<XVN_Group>& out) {
  return list_objects<XVN_Group>("/ovrin/20180725/server-groups", params, out);
}

// Looks the cluster up through the list, filtered by pool, and insists on exactly one result. With
// none there is nothing to return, and with two or more, taking the first would be a guess; both
// cases are logged and fail. `out` changes only on success.
bool XVN_RESTful_Client::find_resource_pool_cluster(const std::string& pool_id, XVN_Cluster& out) {
  const Params params = {{"az_id", pool_id}};
  std::vector<XVN_Cluster> clusters;
  if (!list_objects<XVN_Cluster>("/ovrin/20190725/clusters", &params, clusters))
    return false;
  if (clusters.size() != 1) {
    ACE_ERROR((LM_ERROR, "Cluster size should eq 1(%d), pool_id(%s).\n",
               static_cast<int>(clusters.size()), pool_id.c_str()));
    return false;
  }
  out = std::move(clusters.front());
  return true;
}

}  // namespace velmoraxvn

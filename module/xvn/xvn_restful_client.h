// The client of the platform's REST API: every request signed with AWS Signature Version 4,
// replies read through the platform's envelopes. One client per executor, servant or web
// request; a servant's client is shared by its request thread, the lease timer and the disk
// workers, so every HTTP exchange runs under the client's one mutex (never held across
// paging or the pauses of a task wait).
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <ace/Time_Value.h>

#include <functional>
#include "host/http/json_restful_client.h"
#include "host/http/sigv4_signer.h"
#include "host/json/value.h"

#include "module/xvn/login_info.h"
#include "module/xvn/xvn_server.h"
#include "module/xvn/xvn_task.h"

namespace velmoraxvn {

class XVN_Request;
struct Server_Config;
struct Snapshot_List_Item;
struct XVN_Backup_Resource;
struct XVN_CBT_Status;
struct XVN_Classic_Switch;
struct XVN_Cluster;
struct XVN_Create_Backup_Resource_Req;
struct XVN_Create_Server_Snapshot_Req;
struct XVN_Disk_Changed_Area;
struct XVN_Disk_Changed_Areas_Req;
struct XVN_Download_File_Req;
struct XVN_Group;
struct XVN_List_Response;
struct XVN_Host;
struct XVN_Resource_Pool;
struct XVN_Resource_Pool_Physical_Resources;
struct XVN_Server_Snapshot;
struct XVN_Storage;
struct XVN_Tag;
struct XVN_Upload_File_Req;

class XVN_RESTful_Client {
 public:
  using Signer = cloud::aws::Common_V4_Signer;
  using Params = std::map<std::string, std::string>;
  // The pause before every poll of a platform task.
  static constexpr int RETRY_SECONDS = 3;
  // The most pages one list walks. A list that still names a next page after these fails
  // (LM_ERROR) rather than grow without bound; at the platform's page sizes this is far more
  // records than any real inventory holds.
  static constexpr size_t LIST_PAGE_LIMIT = 10000;

  XVN_RESTful_Client();
  ~XVN_RESTful_Client();
  XVN_RESTful_Client(const XVN_RESTful_Client&) = delete;
  XVN_RESTful_Client& operator=(const XVN_RESTful_Client&) = delete;

  bool init(const Login_Info& login);
  Login_Info login_info() const;

  // Inventory and machines.
  bool version(std::string& out);
  bool login(std::string& out) { return version(out); }
  bool list_resource_pools(const Params* params, std::vector<XVN_Resource_Pool>& out);
  bool resource_pool_physical_resources(const std::string& pool_id,
                                        XVN_Resource_Pool_Physical_Resources& out);
  bool list_servers(const Params* params, std::vector<XVN_Server>& out);
  static bool filter_server(const XVN_Server& server);
  bool find_server(const std::string& server_id, XVN_Server& out);
  bool start_server(const std::string& server_id, XVN_Task_Response& answer);
  bool stop_server(const std::string& server_id, XVN_Task_Response& answer);
  bool create_server_with_config(const Server_Config& config, XVN_Task_Response& answer);
  bool update_server_config(const Server_Config& config, XVN_Task_Response& answer);
  bool update_server_disks(const std::string& server_id, const XVN_Server::Disks& disks,
                           XVN_Task_Response& answer);
  bool delete_server(const std::string& server_id);
  // The same; on failure `not_found` says whether the platform answered that it has no such
  // machine (HTTP 404) rather than failing in any other way.
  bool delete_server(const std::string& server_id, bool& not_found);
  bool list_tags(const Params* params, std::vector<XVN_Tag>& out);

  // Snapshots.
  using Snapshot_Predicate = std::function<bool(const Snapshot_List_Item&)>;
  bool create_server_snapshot(const std::string& server_id,
                              const XVN_Create_Server_Snapshot_Req& req, XVN_Task_Response& answer);
  bool list_server_snapshots(const std::string& server_id, const Snapshot_Predicate& keep,
                             std::vector<Snapshot_List_Item>& out);
  bool find_server_snapshot(const std::string& server_id, const std::string& snapshot_id,
                            XVN_Server_Snapshot& out);
  bool delete_server_snapshot(const std::string& server_id, const std::string& snapshot_id,
                              XVN_Task_Response& answer);
  bool delete_server_snapshots(const std::string& server_id,
                               const std::vector<Snapshot_List_Item>& items,
                               XVN_Task_Response& answer);

  // Storages, network, hosts, groups, clusters.
  bool list_storages(const Params* params, std::vector<XVN_Storage>& out);
  bool list_storages_contains_host(const Params* params, const std::string& host_id,
                                   std::vector<XVN_Storage>& out);
  bool list_classic_switches(const Params* params, std::vector<XVN_Classic_Switch>& out);
  bool list_hosts(const Params* params, std::vector<XVN_Host>& out);
  bool list_groups(const Params* params, std::vector<XVN_Group>& out);
  bool find_resource_pool_cluster(const std::string& pool_id, XVN_Cluster& out);

  // Change tracking.
  bool cbt_status(const std::string& server_id, XVN_CBT_Status& out);
  bool is_cbt_invalid(const std::string& server_id);
  bool is_cbt_disable(const std::string& server_id);
  bool is_cbt_enable(const std::string& server_id);
  bool cbt_action(const std::string& server_id, const std::string& action);
  bool enable_cbt(const std::string& server_id) { return cbt_action(server_id, "enable"); }
  bool disable_cbt(const std::string& server_id) { return cbt_action(server_id, "disable"); }
  bool reset_cbt(const std::string& server_id) { return cbt_action(server_id, "reset"); }
  bool cbt_changed_areas(const std::string& server_id, const XVN_Disk_Changed_Areas_Req& req,
                         XVN_Disk_Changed_Area& out, bool& cbt_reset);

  // Backup resources (leases).
  bool create_backup_resource(const XVN_Create_Backup_Resource_Req& req, XVN_Task_Response& answer);
  bool find_backup_resource(const std::string& resource_id, XVN_Backup_Resource& out);
  bool update_backup_resource(const std::string& resource_id, int lock_time);
  bool delete_backup_resource(const std::string& resource_id);

  // Cluster files.
  bool download_file(const std::string& cluster_id, const XVN_Download_File_Req& req,
                     const std::string& local_path);
  bool upload_file(const std::string& cluster_id, const XVN_Upload_File_Req& req,
                   const std::string& local_path);

  // Platform tasks.
  bool find_task(const std::string& task_id, XVN_Task& task);
  bool wait_task_status(const std::string& task_id, const std::string& expected, XVN_Task& task);
  bool wait_task_status(const std::string& task_id, const std::string& expected);

  // How task waits pace and bound themselves (tests shorten them).
  void task_wait_pacing(const ACE_Time_Value& poll_interval, const ACE_Time_Value& limit);
  // How many pages one list walks at most (LIST_PAGE_LIMIT unless a test lowers it).
  void list_page_limit(size_t pages);

 private:
  friend struct XVN_RESTful_Client_Probe;  // tests reach the request layer through it

  // One exchange each, under the client's mutex.
  bool get(const std::string& path, const Params* params, json_spirit::Value& reply);
  bool get(const std::string& path, json_spirit::Value& reply) { return get(path, nullptr, reply); }
  bool post(const std::string& path, const json_spirit::Value* body, json_spirit::Value& reply);
  bool put(const std::string& path, const json_spirit::Value* body, json_spirit::Value& reply);
  bool del(const std::string& path, const json_spirit::Value* body, json_spirit::Value& reply);
  bool del(const std::string& path, json_spirit::Value& reply) { return del(path, nullptr, reply); }
  // `status`, when given, receives the HTTP status of the answer (0 when none came).
  bool send_with_body(HTTP_Method method, const std::string& path, const json_spirit::Value* body,
                      json_spirit::Value& reply, int* status = nullptr);
  bool sign_request(XVN_Request& req);
  int cbt_status_or_invalid(const std::string& server_id);
  // An asynchronous operation: the request, then its answer read as a task response
  // (cleared first, so no earlier id survives a reply without one).
  bool send_task(HTTP_Method method, const std::string& path, const json_spirit::Value* body,
                 XVN_Task_Response& answer);

  // One resource: the envelope's "data" object moved into `out`. A failed request hands the
  // platform's error body (an object) to the caller in `out`.
  bool find(const std::string& path, const Params* params, json_spirit::Object& out);
  bool find(const std::string& path, json_spirit::Object& out) { return find(path, nullptr, out); }
  // One page of a list, its data an array.
  bool list_page(const std::string& path, const Params* params, XVN_List_Response& page);
  // Every page of a list (or the one page named by "page_num" with "page_size").
  bool list(const std::string& path, const Params* params, std::vector<json_spirit::Value>& out);

  template <typename Record, typename Container, typename Predicate>
  bool load_list_if(std::vector<json_spirit::Value>& values, Container& out, Predicate keep) {
    // Records are read in order; the first that fails ends the list (the reader logs).
    for (json_spirit::Value& v : values) {
      Record record;
      if (!(record << v))
        return false;
      if (keep(record))
        out.insert(out.end(), std::move(record));
    }
    return true;
  }
  template <typename Record, typename Container>
  bool load_list(std::vector<json_spirit::Value>& values, Container& out) {
    return load_list_if<Record>(values, out, [](const Record&) { return true; });
  }
  template <typename Record, typename Container, typename Predicate>
  bool list_objects_if(const std::string& path, const Params* params, Container& out,
                       Predicate keep) {
    std::vector<json_spirit::Value> values;
    return list(path, params, values) && load_list_if<Record>(values, out, keep);
  }
  template <typename Record, typename Container>
  bool list_objects(const std::string& path, const Params* params, Container& out) {
    std::vector<json_spirit::Value> values;
    return list(path, params, values) && load_list<Record>(values, out);
  }
  template <typename Record>
  bool find_object(const std::string& path, Record& out) {
    json_spirit::Value v{json_spirit::Object()};
    return find(path, v.get_obj()) && (out << v);
  }

  HTTP_Session_var sess_;
  JSON_RESTful_Client client_;
  Login_Info login_info_;
  Signer signer_;

  mutable std::mutex mutex_;  // one HTTP exchange at a time
  ACE_Time_Value task_poll_interval_{RETRY_SECONDS};
  ACE_Time_Value task_wait_limit_;
  size_t list_page_limit_ = LIST_PAGE_LIMIT;
};

// The path segment for an id: unreserved characters kept, every other byte of the whole
// string (a NUL included) percent-encoded in upper-case hex, so an id can't add segments or a
// query. Empty for an empty id; callers refuse that and the dot segments (xvn_paths.h).
std::string xvn_path_segment(const std::string& id);

}  // namespace velmoraxvn

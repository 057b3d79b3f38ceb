// Platform operations on machine snapshots.

#include "module/json_spirit/object_inserter.h"
#include "module/xvn/xvn_envelopes.h"
#include "module/xvn/xvn_paths.h"
#include "module/xvn/xvn_platform_requests.h"
#include "module/xvn/xvn_restful_client.h"
#include "module/xvn/xvn_server_snapshot.h"

namespace velmoraxvn {

// True means that send_task read a task answer, not that the snapshot exists: the platform makes
// it within that task.
bool XVN_RESTful_Client::create_server_snapshot(const std::string& server_id,
                                                const XVN_Create_Server_Snapshot_Req& req,
                                                XVN_Task_Response& answer) {
  std::string path;
  if (!xvn_path(path, "/ovrin/20190725/servers/%s/snapshots", server_id))
    return false;
  json_spirit::Object o;
  json_spirit::insert(o)("name", req.snapshot_name);
  json_spirit::Value body(std::move(o));
  return send_task(HTTP_METHOD_POST, path, &body, answer);
}

bool XVN_RESTful_Client::list_server_snapshots(const std::string& server_id,
                                               const Snapshot_Predicate& keep,
                                               std::vector<Snapshot_List_Item>& out) {
  // One request, no paging: only the platform's first page of snapshots is seen.
  std::string path;
  XVN_List_Response page;
  // The order of the chain matters: list_page returns true only when page.data is an array, which
  // get_array needs, and neither runs on a path that xvn_path refused.
  return xvn_path(path, "/ovrin/20190725/servers/%s/snapshots", server_id) &&
         list_page(path, nullptr, page) &&
         load_list_if<Snapshot_List_Item>(page.data.get_array(), out, keep);
}

// A refused id, a failed exchange and an unknown snapshot all come back as false, so the result
// alone does not prove that the snapshot is gone.
bool XVN_RESTful_Client::find_server_snapshot(const std::string& server_id,
                                              const std::string& snapshot_id,
                                              XVN_Server_Snapshot& out) {
  std::string path;
  return xvn_path(path, "/ovrin/20180725/servers/%s/snapshots/%s", server_id, snapshot_id) &&
         find_object(path, out);
}

// With an empty snapshot_id the path would name the whole collection, so xvn_path has to succeed
// before the DELETE goes out.
bool XVN_RESTful_Client::delete_server_snapshot(const std::string& server_id,
                                                const std::string& snapshot_id,
                                                XVN_Task_Response& answer) {
  std::string path;
  return xvn_path(path, "/ovrin/20180725/servers/%s/snapshots/%s", server_id, snapshot_id) &&
         send_task(HTTP_METHOD_DELETE, path, nullptr, answer);
}

bool XVN_RESTful_Client::delete_server_snapshots(const std::string& server_id,
                                                 const std::vector<Snapshot_List_Item>& items,
                                                 XVN_Task_Response& answer) {
  // With nothing to delete no request goes out and answer stays as the caller passed it, since
  // only send_task clears it; this true brings no new task to wait for.
  if (items.empty())
    return true;
  std::string path;
  if (!xvn_path(path, "/ovrin/20180725/servers/%s/snapshots/action", server_id))
    return false;
  json_spirit::Array ids;
  // One request and one task cover the whole batch: items "s1" and "s2" give {"snapshot_ids":
  // ["s1", "s2"], "action": "delete"}.
  for (const Snapshot_List_Item& item : items)
    ids.push_back(item.id);
  json_spirit::Object o;
  json_spirit::insert(o)("snapshot_ids", std::move(ids))("action", "delete");
  json_spirit::Value body(std::move(o));
  return send_task(HTTP_METHOD_POST, path, &body, answer);
}

}  // namespace velmoraxvn

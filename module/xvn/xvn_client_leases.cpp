// Backup resources: the platform leases a servant holds while it moves a machine's disks.

#include "module/json_spirit/object_inserter.h"
#include "module/xvn/xvn_paths.h"
#include "module/xvn/xvn_platform_requests.h"
#include "module/xvn/xvn_restful_client.h"

namespace velmoraxvn {

// The request record supplies the whole body, and the platform's reply comes back in `answer`, as
// with the calls that start or create a machine.
bool XVN_RESTful_Client::create_backup_resource(const XVN_Create_Backup_Resource_Req& req,
                                                XVN_Task_Response& answer) {
  json_spirit::Value body;
  req >> body;
  return send_task(HTTP_METHOD_POST, "/ovrin/20180725/backup-resources", &body, answer);
}

bool XVN_RESTful_Client::find_backup_resource(const std::string& resource_id,
                                              XVN_Backup_Resource& out) {
  std::string path;
  return xvn_path(path, "/ovrin/20180725/backup-resources/%s", resource_id) &&
         find_object(path, out);
}

// Sends "lock_time" as the only member, with the lease named by the path. The value is not checked
// here, so zero or a negative number goes out as given.
bool XVN_RESTful_Client::update_backup_resource(const std::string& resource_id, int lock_time) {
  std::string path;
  if (!xvn_path(path, "/ovrin/20180725/backup-resources/%s", resource_id))
    return false;
  json_spirit::Object o;
  json_spirit::insert(o)("lock_time", lock_time);
  json_spirit::Value body(std::move(o)), reply;
  return put(path, &body, reply);
}

// Reports just success or failure. Unlike the delete_server overload with `not_found`, it gives
// the caller no way to tell a lease that no longer exists from another error.
bool XVN_RESTful_Client::delete_backup_resource(const std::string& resource_id) {
  std::string path;
  json_spirit::Value reply;
  return xvn_path(path, "/ovrin/20180725/backup-resources/%s", resource_id) && del(path, reply);
}

}  // namespace velmoraxvn

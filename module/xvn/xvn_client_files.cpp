// Cluster files of a machine (TPM state, custom boot file): downloaded to and uploaded from a
// local staging file. Neither the query nor the file content is signed.

#include <iterator>
#include <mutex>

#include "host/http/http_file_transfer.h"
#include "module/vorx/http_encode.h"
#include "module/xvn/xvn_paths.h"
#include "module/xvn/xvn_platform_requests.h"
#include "module/xvn/xvn_request.h"
#include "module/xvn/xvn_restful_client.h"

namespace velmoraxvn {

namespace {

// Writes to the end of the request's own query string, and tells the builder whether something is
// already there.
void append_query(XVN_Request& req, const XVN_RESTful_Client::Params& params) {
  std::string& query = req.request().query_string();
  using Builder = HTTP_Query_String_Builder_T<std::back_insert_iterator<std::string>>;
  Builder(std::back_inserter(query), !query.empty())(params, true, true, nullptr);
}

}  // namespace

bool XVN_RESTful_Client::download_file(const std::string& cluster_id,
                                       const XVN_Download_File_Req& file,
                                       const std::string& local_path) {
  std::string path;
  if (!xvn_path(path, "/ovrin/20180725/clusters/%s/files/download", cluster_id))
    return false;
  // Held until the transfer has ended, so a long download makes other calls that need this mutex
  // wait.
  std::lock_guard<std::mutex> lock(mutex_);
  XVN_Request req(HTTP_METHOD_GET, path, login_info_.service);
  // Has to come before append_query: the signature is made while the request has no query yet, and
  // adding the parameters first would change what is signed.
  if (!sign_request(req))
    return false;
  Params params = {{"file_type", file.file_type}, {"server_id", file.server_id}};
  // Without a snapshot the parameter is left out instead of being sent empty.
  if (!file.snapshot_id.empty())
    params["snapshot_id"] = file.snapshot_id;
  append_query(req, params);
  return http_session_get_file(sess_, req.request(), local_path);
}

// The mirror of download_file, with the same lock and the same order of signing before the query
// is added. Here the server id is the optional parameter.
bool XVN_RESTful_Client::upload_file(const std::string& cluster_id, const XVN_Upload_File_Req& file,
                                     const std::string& local_path) {
  std::string path;
  if (!xvn_path(path, "/ovrin/20180725/clusters/%s/files/upload", cluster_id))
    return false;
  std::lock_guard<std::mutex> lock(mutex_);
  XVN_Request req(HTTP_METHOD_POST, path, login_info_.service);
  Params params = {{"file_type", file.file_type},
                   {"file_name", file.file_name},
                   {"storage_id", file.storage_id}};
  if (!file.server_id.empty())
    params["server_id"] = file.server_id;
  if (!sign_request(req))
    return false;
  append_query(req, params);
  // The body goes out in chunks, so no content length has to be announced before the file is read.
  req.request().chunked_transfer_encoding(true);
  return http_session_post_file(sess_, req.request(), local_path, HTTP_METHOD_POST, true);
}

}  // namespace velmoraxvn

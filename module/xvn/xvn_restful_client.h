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

#include "host/http/json_restful_client.h"
#include "host/http/sigv4_signer.h"
#include "host/json/value.h"
#include "module/xvn/login_info.h"
#include "module/xvn/xvn_task.h"

namespace velmoraxvn {

class XVN_Request;

class XVN_RESTful_Client {
 public:
  using Signer = cloud::aws::Common_V4_Signer;
  using Params = std::map<std::string, std::string>;
  // The pause before every poll of a platform task.
  static constexpr int RETRY_SECONDS = 3;

  XVN_RESTful_Client();
  ~XVN_RESTful_Client();
  XVN_RESTful_Client(const XVN_RESTful_Client&) = delete;
  XVN_RESTful_Client& operator=(const XVN_RESTful_Client&) = delete;

  bool init(const Login_Info& login);
  Login_Info login_info() const;

  // Platform tasks.
  bool find_task(const std::string& task_id, XVN_Task& task);
  bool wait_task_status(const std::string& task_id, const std::string& expected, XVN_Task& task);
  bool wait_task_status(const std::string& task_id, const std::string& expected);

  // How task waits pace and bound themselves (tests shorten them).
  void task_wait_pacing(const ACE_Time_Value& poll_interval, const ACE_Time_Value& limit);

 private:
  friend struct XVN_RESTful_Client_Probe;  // tests reach the request layer through it

  // One exchange each, under the client's mutex.
  bool get(const std::string& path, const Params* params, json_spirit::Value& reply);
  bool get(const std::string& path, json_spirit::Value& reply) { return get(path, nullptr, reply); }
  bool post(const std::string& path, const json_spirit::Value* body, json_spirit::Value& reply);
  bool put(const std::string& path, const json_spirit::Value* body, json_spirit::Value& reply);
  bool del(const std::string& path, const json_spirit::Value* body, json_spirit::Value& reply);
  bool del(const std::string& path, json_spirit::Value& reply) { return del(path, nullptr, reply); }
  bool send_with_body(HTTP_Method method, const std::string& path, const json_spirit::Value* body,
                      json_spirit::Value& reply);
  bool sign_request(XVN_Request& req);

  // One resource: the envelope's "data" object moved into `out`. A failed request hands the
  // platform's error body (an object) to the caller in `out`.
  bool find(const std::string& path, const Params* params, json_spirit::Object& out);
  bool find(const std::string& path, json_spirit::Object& out) { return find(path, nullptr, out); }
  // Every page of a list (or the one page named by "page_num" with "page_size").
  bool list(const std::string& path, const Params* params, std::vector<json_spirit::Value>& out);

  template <typename Record, typename Container, typename Predicate>
  bool load_list_if(std::vector<json_spirit::Value>& values, Container& out, Predicate keep) {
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
};

// The path segment for an id: unreserved characters kept, everything else percent-encoded
// (so an id can't add segments or a query). Empty for an empty id, which callers refuse.
std::string xvn_path_segment(const std::string& id);

}  // namespace velmoraxvn

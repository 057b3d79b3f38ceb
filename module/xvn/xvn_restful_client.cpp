/*
 * Sends signed JSON requests to the platform's REST API and turns the replies into objects, lists
 * and tasks. init has to come first, since it creates the session and sets up the client and
 * signer that each exchange uses. get and send_with_body hold mutex_ for a whole exchange, so one
 * client sends one request at a time. The mutex is not recursive: find, list, send_task and the
 * task wait sit on top of these two and must not hold it when they call them.
 */
#include "module/xvn/xvn_restful_client.h"

#include <ace/Log_Msg.h>
#include <ace/OS_NS_sys_time.h>
#include <ace/OS_NS_unistd.h>

#include <exception>
#include <iterator>
#include <set>

#include "host/json/json_dump.h"
#include "module/vorx/check.h"
#include "module/vorx/http_encode.h"
#include "module/xvn/xvn_envelopes.h"
#include "module/xvn/xvn_paths.h"
#include "module/xvn/xvn_request.h"

namespace velmoraxvn {

namespace {

// How many times the host client repeats an exchange that never reached the platform.
constexpr int XVN_RESTFUL_RETRIES = 5;
// A task that has not ended after this long is given up (a platform that never reports an
// end state, or stays unreachable, would otherwise hold the caller for ever).
constexpr time_t TASK_WAIT_LIMIT_SECONDS = 3600;

// The type of the page envelope's "next_page_num"; null_type when there is none.
json_spirit::Value_type next_page_type(const json_spirit::Value& reply) {
  // Each level is checked before it is entered, because get_obj is only valid on an object; a
  // reply of another shape yields null_type instead of an exception.
  if (reply.type() != json_spirit::obj_type)
    return json_spirit::null_type;
  const json_spirit::Object& top = reply.get_obj();
  auto data = top.find("data");
  if (data == top.end() || data->second.type() != json_spirit::obj_type)
    return json_spirit::null_type;
  auto next = data->second.get_obj().find("next_page_num");
  return next == data->second.get_obj().end() ? json_spirit::null_type : next->second.type();
}

std::string dump(const json_spirit::Value& v) {
  return json_spirit::JSON_Dump(v).str();
}

const char* failure_format(HTTP_Method method) {
  switch (method) {
    case HTTP_METHOD_POST:
      return "Failed to POST data to '%C', status=%d, resp_body=%s\n";
    case HTTP_METHOD_PUT:
      return "Failed to PUT data to '%C', status=%d, resp_body=%s\n";
    // DELETE is the one other method that send_with_body's callers pass.
    default:
      return "Failed to DELETE data from '%C', status=%d, resp_body=%s\n";
  }
}

}  // namespace

// The slash is encoded too, so an id "a/b" becomes "a%2Fb" and stays one segment.
std::string xvn_path_segment(const std::string& id) {
  std::string out;
  // Upper-case hex: the signature's canonical path is the path as sent.
  http_encode_string_i(id, HUT_FLAG_SLASH | HUT_FLAG_UPPERCASE, std::back_inserter(out));
  return out;
}

XVN_RESTful_Client::XVN_RESTful_Client()
    : client_(true), task_wait_limit_(TASK_WAIT_LIMIT_SECONDS) {}

XVN_RESTful_Client::~XVN_RESTful_Client() = default;

// Holds the mutex throughout, so a new login cannot change the session or the keys in the middle
// of another thread's exchange.
bool XVN_RESTful_Client::init(const Login_Info& login) {
  std::lock_guard<std::mutex> lock(mutex_);
  login_info_ = login;
  sess_ = HTTP_Session_Factory::create(login_info_.host, login_info_.port, login_info_.ssl, nullptr,
                                       3, nullptr, false, 120, 120, 120, 0);
  // On failure login_info_ already holds the new login, but the client and signer have not been
  // set up for it; sign_request refuses to work while sess_ is null.
  VORX_CHECK_NULL(sess_, false);
  client_.reset(sess_);
  client_.retries(XVN_RESTFUL_RETRIES);
  signer_.init(cloud::Credentials(login_info_.access_key, login_info_.secret_key, nullptr, 0),
               login_info_.region, "2010-05-08", 86400, false);
  return true;
}

// Returns a copy made under the lock. Code that already holds mutex_ must read login_info_
// directly, as get does, or it would deadlock here.
Login_Info XVN_RESTful_Client::login_info() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return login_info_;
}

// Caps the pages of one list call: with 2, a list whose second page still names another fails
// instead of returning a partial result.
void XVN_RESTful_Client::list_page_limit(size_t pages) {
  list_page_limit_ = pages;
}

void XVN_RESTful_Client::task_wait_pacing(const ACE_Time_Value& poll_interval,
                                          const ACE_Time_Value& limit) {
  task_poll_interval_ = poll_interval;
  task_wait_limit_ = limit;
}

// The caller must hold mutex_, since sess_ and signer_ are shared with init.
bool XVN_RESTful_Client::sign_request(XVN_Request& req) {
  VORX_CHECK_NULL(sess_, false);
  // The session's default headers are merged in before signing, so that the signer sees them on
  // the request.
  req.request().headers().merge(sess_->default_headers(), false);
  return signer_.sign_request(req);
}

bool XVN_RESTful_Client::get(const std::string& path, const Params* params,
                             json_spirit::Value& reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  XVN_Request req(HTTP_METHOD_GET, path, login_info_.service);
  if (!sign_request(req))
    return false;
  // The query is appended after signing: the platform's signature never covers it.
  if (params) {
    std::string& query = req.request().query_string();
    using Builder = HTTP_Query_String_Builder_T<std::back_insert_iterator<std::string>>;
    Builder(std::back_inserter(query), !query.empty())(*params, true, true, nullptr);
  }
  HTTP_Response resp;
  if (client_.get(req, resp, reply))
    return true;
  ACE_ERROR((LM_ERROR, "Failed to GET data from '%C', status=%d, resp_body=%s\n", path.c_str(),
             resp.status, dump(reply).c_str()));
  return false;
}

bool XVN_RESTful_Client::post(const std::string& path, const json_spirit::Value* body,
                              json_spirit::Value& reply) {
  return send_with_body(HTTP_METHOD_POST, path, body, reply);
}

bool XVN_RESTful_Client::put(const std::string& path, const json_spirit::Value* body,
                             json_spirit::Value& reply) {
  return send_with_body(HTTP_METHOD_PUT, path, body, reply);
}

bool XVN_RESTful_Client::del(const std::string& path, const json_spirit::Value* body,
                             json_spirit::Value& reply) {
  return send_with_body(HTTP_METHOD_DELETE, path, body, reply);
}

// The one path for requests that may carry a body. status, when given, receives the HTTP status of
// the exchange, also when the call fails.
bool XVN_RESTful_Client::send_with_body(HTTP_Method method, const std::string& path,
                                        const json_spirit::Value* body, json_spirit::Value& reply,
                                        int* status) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Zeroed before anything can fail, so a request that could not be signed reports 0 and not the
  // caller's old value.
  if (status)
    *status = 0;
  XVN_Request req(method, path, login_info_.service);
  // The text stored before signing is the text sent: the signature covers it byte for byte.
  const bool has_body = body && !body->is_null();
  // A null pointer and a JSON null both count as no body and are signed as an empty text.
  req.body(has_body ? dump(*body) : std::string());
  if (!sign_request(req))
    return false;
  if (method == HTTP_METHOD_DELETE && body)
    req.request().chunked_transfer_encoding(true);

  // The client's calls take the body by reference, so an absent one needs a null value to refer
  // to.
  static const json_spirit::Value no_body;
  const json_spirit::Value& sent = has_body ? *body : no_body;
  HTTP_Response resp;
  bool ok = method == HTTP_METHOD_POST  ? client_.post(req, sent, resp, reply)
            : method == HTTP_METHOD_PUT ? client_.put(req, sent, resp, reply)
                                        : client_.del(req, sent, resp, reply);
  if (status)
    *status = resp.status;
  if (ok)
    return true;
  ACE_ERROR((LM_ERROR, failure_format(method), path.c_str(), resp.status, dump(reply).c_str()));
  return false;
}

// What out holds after false depends on the step that failed: a failed GET replaces it with the
// error body, or with an empty object if there is none, while an unreadable envelope or a "data"
// that is not an object leaves it unchanged.
bool XVN_RESTful_Client::find(const std::string& path, const Params* params,
                              json_spirit::Object& out) {
  json_spirit::Value reply;
  if (!get(path, params, reply)) {
    // The platform's error body (its "message") goes to the caller.
    out =
        reply.type() == json_spirit::obj_type ? std::move(reply.get_obj()) : json_spirit::Object();
    return false;
  }
  XVN_Find_Response resp;
  try {
    resp.load(reply);
  } catch (const std::exception& e) {
    ACE_ERROR(
        (LM_ERROR, "Failed to parse find resp %s, json (%s).\n", e.what(), dump(reply).c_str()));
    return false;
  }
  if (resp.data.type() != json_spirit::obj_type)
    return false;
  out = std::move(resp.data.get_obj());
  return true;
}

// True guarantees that page.data is an array; list and list_server_snapshots call get_array on it
// without another check.
bool XVN_RESTful_Client::list_page(const std::string& path, const Params* params,
                                   XVN_List_Response& page) {
  json_spirit::Value reply;
  if (!get(path, params, reply))
    return false;
  try {
    page.load(reply);
  } catch (const std::exception& e) {
    ACE_ERROR(
        (LM_ERROR, "Failed to parse list resp %s, json (%s).\n", e.what(), dump(reply).c_str()));
    return false;
  }
  // The next page is named by text; one named otherwise (a number, say) would read as no
  // next page and end the list short as if it were complete. Null stands for none.
  const json_spirit::Value_type next_type = next_page_type(reply);
  if (next_type != json_spirit::str_type && next_type != json_spirit::null_type) {
    ACE_ERROR((LM_ERROR, "Paging of '%s' got a next_page_num of type %C, not a string.\n",
               path.c_str(), json_spirit::type_name(next_type)));
    return false;
  }
  if (page.data.type() != json_spirit::array_type) {
    ACE_ERROR((LM_ERROR, "Unknown response type %d from '%s'.\n",
               static_cast<int>(page.data.type()), path.c_str()));
    return false;
  }
  return true;
}

// Collects the pages in a local vector and swaps it into out at the end, so a walk that fails on a
// later page leaves out as it was.
bool XVN_RESTful_Client::list(const std::string& path, const Params* params,
                              std::vector<json_spirit::Value>& out) {
  Params query = params ? *params : Params();
  // Only both parameters together ask for a single page: page_num "3" with page_size "50" fetches
  // page 3 alone, while page_num without page_size is overwritten and the walk starts at "0".
  const bool single_page = query.count("page_num") && query.count("page_size");
  std::string page = single_page ? query["page_num"] : "0";
  std::set<std::string> fetched;
  std::vector<json_spirit::Value> all;
  // An empty name ends the walk: if page "0" names "1" and page "1" names none, two requests are
  // made.
  while (!page.empty()) {
    // A platform that names a page again, or names new pages without end, would keep the
    // walk going for ever.
    if (!fetched.insert(page).second) {
      ACE_ERROR((LM_ERROR, "Paging of '%s' repeated page %s.\n", path.c_str(), page.c_str()));
      return false;
    }
    // Checked before the request, with the current page already counted: under a limit of 2 the
    // third page is never fetched.
    if (fetched.size() > list_page_limit_) {
      ACE_ERROR((LM_ERROR,
                 "Paging of '%s' stopped after %u pages: the platform still named page %s.\n",
                 path.c_str(), static_cast<unsigned>(list_page_limit_), page.c_str()));
      return false;
    }
    query["page_num"] = page;
    XVN_List_Response resp;
    if (!list_page(path, &query, resp))
      return false;
    json_spirit::Array& items = resp.data.get_array();
    all.insert(all.end(), std::make_move_iterator(items.begin()),
               std::make_move_iterator(items.end()));
    page = single_page ? std::string() : resp.next_page_num;
  }
  out.swap(all);
  return true;
}

// The answer is cleared first, so that after a failed request the caller cannot mistake an earlier
// task for this one.
bool XVN_RESTful_Client::send_task(HTTP_Method method, const std::string& path,
                                   const json_spirit::Value* body, XVN_Task_Response& answer) {
  answer.clear();
  json_spirit::Value reply;
  return send_with_body(method, path, body, reply) && (answer << reply);
}

bool XVN_RESTful_Client::find_task(const std::string& task_id, XVN_Task& task) {
  std::string path;
  return xvn_path(path, "/ovrin/20190725/tasks/%s", task_id) && find_object(path, task);
}

// Polls until the task reaches expected, fails, is canceled or runs out of time. The end states
// are tested before expected, so waiting for a failure status also returns false; task then still
// holds the status that ended the wait.
bool XVN_RESTful_Client::wait_task_status(const std::string& task_id, const std::string& expected,
                                          XVN_Task& task) {
  const ACE_Time_Value deadline = ACE_OS::gettimeofday() + task_wait_limit_;
  for (;;) {
    // Sleeps without the client's mutex, so the lease timer can renew meanwhile.
    ACE_OS::sleep(task_poll_interval_);
    // A poll that fails is not final: the loop goes on, so a short outage does not end the wait.
    if (find_task(task_id, task)) {
      if (task.status == XVN_Task::STATUS_FAILURE || task.status == XVN_Task::STATUS_CANCELED)
        return false;
      if (task.status == expected)
        return true;
    }
    // Tested after the poll, so the task is looked up at least once and the wait can overrun: with
    // a limit of 10 seconds and an interval of 4, polls come at about 4, 8 and 12 seconds, and the
    // last one gives up.
    if (ACE_OS::gettimeofday() >= deadline) {
      ACE_ERROR((LM_ERROR, "Gave up waiting for task %s after %d seconds.\n", task_id.c_str(),
                 static_cast<int>(task_wait_limit_.sec())));
      return false;
    }
  }
}

// For callers that need only the outcome: the task record is dropped, so a false does not tell a
// failed task from a timeout.
bool XVN_RESTful_Client::wait_task_status(const std::string& task_id, const std::string& expected) {
  XVN_Task task;
  return wait_task_status(task_id, expected, task);
}

}  // namespace velmoraxvn

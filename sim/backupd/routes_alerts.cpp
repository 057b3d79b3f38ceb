// POST /q7/r/alerts: one alert of the agent, stored as it came, answered {"seq": n}.
//   {"id": unsigned 64-bit, "params": object, "revision": integer, "host_uuid",
//    "resource_uuid", "job_uuid", "job_inst_uuid": texts, "start_time", "end_time": integers,
//    "count": integer}, every member required.
// GET /_sim/alerts (control): {"alerts": [alert, ...]} in arrival order, each with its "seq".
#include <array>
#include <exception>
#include <vector>

#include "host/json/json_dump.h"
#include "host/json/object_get.h"
#include "host/json/parse.h"
#include "sim/backupd/backupd_route.h"
#include "sim/common/json_reply.h"

namespace {

using json_spirit::Object;

// False with `error` set when the body is not an alert. The getters' messages name the member
// and the kind it should have been.
bool read_alert(const json_spirit::Value& body, Stored_Alert& alert, std::string& error) {
  if (body.type() != json_spirit::obj_type) {
    error = "the body must be a JSON object";
    return false;
  }
  const Object& obj = body.get_obj();
  try {
    alert.id = json_spirit::object_get_uint64_or_throw(obj, "id");
    json_spirit::JSON_Dump params(json_spirit::object_get_object_or_throw(obj, "params"));
    alert.revision = json_spirit::object_get_int64_or_throw(obj, "revision");
    alert.host_uuid = json_spirit::object_get_str_or_throw(obj, "host_uuid");
    alert.resource_uuid = json_spirit::object_get_str_or_throw(obj, "resource_uuid");
    alert.job_uuid = json_spirit::object_get_str_or_throw(obj, "job_uuid");
    alert.job_inst_uuid = json_spirit::object_get_str_or_throw(obj, "job_inst_uuid");
    alert.start_time = json_spirit::object_get_int64_or_throw(obj, "start_time");
    alert.end_time = json_spirit::object_get_int64_or_throw(obj, "end_time");
    alert.count = json_spirit::object_get_int64_or_throw(obj, "count");
    if (!params.ok()) {
      error = "\"params\" could not be stored as JSON";
      return false;
    }
    alert.params = params.str();
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  return true;
}

json_spirit::Value stored_params(const std::string& text) {
  json_spirit::Value params;
  json_spirit::parse(text, params, nullptr);  // written by read_alert: it parses
  return params;
}

json_spirit::Object alert_row(const Stored_Alert& alert) {
  return Object{{"seq", static_cast<long long>(alert.seq)},
                {"id", static_cast<unsigned long long>(alert.id)},
                {"params", stored_params(alert.params)},
                {"revision", static_cast<long long>(alert.revision)},
                {"host_uuid", alert.host_uuid},
                {"resource_uuid", alert.resource_uuid},
                {"job_uuid", alert.job_uuid},
                {"job_inst_uuid", alert.job_inst_uuid},
                {"start_time", static_cast<long long>(alert.start_time)},
                {"end_time", static_cast<long long>(alert.end_time)},
                {"count", static_cast<long long>(alert.count)}};
}

void post_alert(const Backupd_Call& call, httplib::Response& res) {
  Stored_Alert alert;
  std::string error;
  if (!read_alert(call.body, alert, error)) {
    send_message(res, 400, error);
    return;
  }
  int64_t seq = 0;
  if (!call.alerts.add(alert, seq)) {
    send_message(res, 500, "the alert database failed");
    return;
  }
  send_json(res, 200, Object{{"seq", static_cast<long long>(seq)}});
}

void list_alerts(const Backupd_Call& call, httplib::Response& res) {
  std::vector<Stored_Alert> alerts;
  if (!call.alerts.list(alerts)) {
    send_message(res, 500, "the alert database failed");
    return;
  }
  json_spirit::Array rows;
  rows.reserve(alerts.size());
  for (const Stored_Alert& alert : alerts)
    rows.push_back(alert_row(alert));
  send_json(res, 200, Object{{"alerts", std::move(rows)}});
}

constexpr std::array<Backupd_Route, 1> SERVER_ROUTES{{{"POST", "/q7/r/alerts", post_alert}}};
constexpr std::array<Backupd_Route, 1> CONTROL_ROUTES{{{"GET", "/_sim/alerts", list_alerts}}};

}  // namespace

std::span<const Backupd_Route> alert_routes() {
  return SERVER_ROUTES;
}

std::span<const Backupd_Route> alert_control_routes() {
  return CONTROL_ROUTES;
}

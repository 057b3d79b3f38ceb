// The control endpoint through which tests shape the platform and look into it:
//
//   POST /_sim/machines    [machine, ...]                  -> {"added": n}
//   POST /_sim/tasks       {"outcome": "finish", "delay_ms": 200, "description": "..."}
//                                                          -> {"task_id": "..."}
//   PUT  /_sim/tasks/{id}  {"outcome": "failure", "delay_ms": 0}  -> {"task_id": "..."}
//   POST /_sim/faults      {"method", "path", "count", "status", "body", "delay_ms"}
//   GET  /_sim/counters                                    -> {"GET /ovrin/...": n, ...}
//   POST /_sim/reset       back to the seed: machines, no tasks, faults or counts
//
// A task's outcome defaults to "finish" and its delay to the seed's; the delay of an
// existing task restarts from now only when "delay_ms" is given.
#include <chrono>
#include <optional>

#include "host/json/object_get.h"
#include "sim/common/json_members.h"
#include "sim/xvn/platform_state.h"
#include "sim/xvn/xvn_routes.h"

namespace {

constexpr long long MAX_DELAY_MS = 3600LL * 1000;

Xvn_Answer done() {
  return Xvn_Answer::of_plain(json_spirit::Object{{"message", "success"}});
}

struct Task_Settings {
  Task_Outcome outcome = Task_Outcome::finish;
  std::optional<std::chrono::milliseconds> delay;
  std::string description = "simulated task";
};

// Reads the members a task request may have; `outcome_required` for a change of outcome.
bool read_task_settings(const json_spirit::Value& body, bool outcome_required, Task_Settings& out,
                        std::string& error) {
  static const json_spirit::Object empty;
  if (!body.is_null() && body.type() != json_spirit::obj_type) {
    error = "a task request is a JSON object";
    return false;
  }
  const json_spirit::Object& obj = body.is_null() ? empty : body.get_obj();
  std::string outcome;
  if ((outcome_required || obj.count("outcome")) &&
      (!json_spirit::object_get(obj, "outcome", outcome) ||
       !task_outcome_from_text(outcome, out.outcome))) {
    error = "\"outcome\" must be \"finish\", \"failure\" or \"canceled\"";
    return false;
  }
  long long delay_ms = -1;
  if (!read_optional_integer(obj, "delay_ms", 0, MAX_DELAY_MS, delay_ms, error) ||
      !read_optional_member(obj, "description", "a text", out.description, error))
    return false;
  if (delay_ms >= 0)
    out.delay = std::chrono::milliseconds(delay_ms);
  return true;
}

Xvn_Answer add_machines(const Xvn_Call& call) {
  if (call.body.type() != json_spirit::array_type)
    return Xvn_Answer::of_refusal(400, "machines are added as a JSON array");
  std::string error;
  if (!call.state.add_machines(call.body.get_array(), error))
    return Xvn_Answer::of_refusal(400, error);
  return Xvn_Answer::of_plain(
      json_spirit::Object{{"added", static_cast<long long>(call.body.get_array().size())}});
}

Xvn_Answer start_task(const Xvn_Call& call) {
  Task_Settings settings;
  std::string error;
  if (!read_task_settings(call.body, false, settings, error))
    return Xvn_Answer::of_refusal(400, error);
  std::string id =
      call.state.start_task(settings.outcome, settings.delay, std::move(settings.description));
  return Xvn_Answer::of_plain(json_spirit::Object{{"task_id", std::move(id)}});
}

Xvn_Answer set_task_outcome(const Xvn_Call& call) {
  const std::string& id = call.param("id");
  Task_Settings settings;
  std::string error;
  if (!read_task_settings(call.body, true, settings, error))
    return Xvn_Answer::of_refusal(400, error);
  if (!call.state.set_task_outcome(id, settings.outcome, settings.delay))
    return Xvn_Answer::of_refusal(404, "task " + id + " does not exist");
  return Xvn_Answer::of_plain(json_spirit::Object{{"task_id", id}});
}

Xvn_Answer plan_fault(const Xvn_Call& call) {
  std::string error;
  if (!call.state.add_fault(call.body, error))
    return Xvn_Answer::of_refusal(400, error);
  return done();
}

Xvn_Answer read_counters(const Xvn_Call& call) {
  return Xvn_Answer::of_plain(call.state.request_counts());
}

Xvn_Answer reset(const Xvn_Call& call) {
  call.state.reset();
  return done();
}

constexpr Xvn_Route ROUTES[] = {
    {"POST", "/_sim/machines", add_machines},      {"POST", "/_sim/tasks", start_task},
    {"PUT", "/_sim/tasks/{id}", set_task_outcome}, {"POST", "/_sim/faults", plan_fault},
    {"GET", "/_sim/counters", read_counters},      {"POST", "/_sim/reset", reset},
};

}  // namespace

std::span<const Xvn_Route> control_routes() {
  return ROUTES;
}

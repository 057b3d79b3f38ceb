// The control endpoint through which tests shape the platform and look into it:
//
//   POST /_sim/machines    [machine, ...]                  -> {"added": n}
//   POST /_sim/tasks       {"outcome": "finish", "delay_ms": 200, "description": "..."}
//                                                          -> {"task_id": "..."}
//   PUT  /_sim/tasks/{id}  {"outcome": "failure", "delay_ms": 0}  -> {"task_id": "..."}
//   POST /_sim/task-plans  {"operation": "create_snapshot", "count": 1, "outcome": "failure",
//                           "delay_ms": 0}
//                          the next `count` tasks of the platform's operation (of any
//                          operation without "operation") end with that outcome after that
//                          delay (default: the seed's): a failing task, or a slow one
//   POST /_sim/faults      {"method", "path", "count", "status", "body", "delay_ms"}
//   GET  /_sim/counters                                    -> {"GET /ovrin/...": n, ...}
//   GET  /_sim/high-water                                  -> {"leases": n, "snapshots": n}
//                          the most leases and snapshots held at once (pending ones too)
//   POST /_sim/reset       back to the seed: machines with new disks, no snapshots, leases,
//                          tasks, faults, counts or high water
//
// A task's outcome defaults to "finish" and its delay to the seed's; the delay of an
// existing task restarts from now only when "delay_ms" is given. An operation's change is
// made once, when its task first ends, with the outcome it has then. Machines added here are
// read like the seed's (seed_machines.h). The disks have endpoints of their own
// (routes_control_disks.cpp).
#include <chrono>
#include <optional>

#include "host/json/object_get.h"
#include "sim/common/json_members.h"
#include "sim/xvn/platform_state.h"
#include "sim/xvn/seed_machines.h"
#include "sim/xvn/xvn_routes.h"
#include "sim/xvn/xvn_seed.h"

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
  return call.state.change([&](Platform_Model& model, const State_Directory& dir) {
    if (!add_seed_machines(call.body.get_array(), model, dir, error))
      return Xvn_Answer::of_refusal(400, error);
    return Xvn_Answer::of_plain(
        json_spirit::Object{{"added", static_cast<long long>(call.body.get_array().size())}});
  });
}

Xvn_Answer start_task(const Xvn_Call& call) {
  Task_Settings settings;
  std::string error;
  if (!read_task_settings(call.body, false, settings, error))
    return Xvn_Answer::of_refusal(400, error);
  return call.state.change([&](Platform_Model& model, const State_Directory&) {
    const std::string id =
        model.start_test_task(settings.outcome, settings.delay.value_or(model.task_delay),
                              std::move(settings.description));
    return Xvn_Answer::of_plain(json_spirit::Object{{"task_id", id}});
  });
}

Xvn_Answer set_task_outcome(const Xvn_Call& call) {
  const std::string& id = call.param("id");
  Task_Settings settings;
  std::string error;
  if (!read_task_settings(call.body, true, settings, error))
    return Xvn_Answer::of_refusal(400, error);
  return call.state.change([&](Platform_Model& model, const State_Directory&) {
    auto it = model.tasks.find(id);
    if (it == model.tasks.end())
      return Xvn_Answer::not_found("task", id);
    it->second.outcome = settings.outcome;
    if (settings.delay)
      it->second.ends = Task_Clock::now() + *settings.delay;
    return Xvn_Answer::of_plain(json_spirit::Object{{"task_id", id}});
  });
}

Xvn_Answer plan_tasks(const Xvn_Call& call) {
  Task_Settings settings;
  Task_Plan plan;
  std::string operation, error;
  if (!read_task_settings(call.body, true, settings, error) ||
      !read_optional_integer(*call.body_object(), "count", 1, 1000000, plan.remaining, error) ||
      !read_optional_member(*call.body_object(), "operation", "a text", operation, error))
    return Xvn_Answer::of_refusal(400, error);
  Xvn_Operation named = Xvn_Operation::none;
  if (!operation.empty() &&
      (!operation_from_text(operation, named) || named == Xvn_Operation::none))
    return Xvn_Answer::of_refusal(400, "no operation of the platform is called " + operation);
  if (!operation.empty())
    plan.operation = named;
  plan.outcome = settings.outcome;
  plan.delay = settings.delay;
  return call.state.change([&](Platform_Model& model, const State_Directory&) {
    model.task_plans.push_back(plan);
    return done();
  });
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

Xvn_Answer read_high_water(const Xvn_Call& call) {
  return Xvn_Answer::of_plain(call.state.high_water());
}

Xvn_Answer reset(const Xvn_Call& call) {
  if (!call.state.reset())
    return Xvn_Answer::of_refusal(500, "the seed's machines could not be made again");
  return done();
}

constexpr Xvn_Route ROUTES[] = {
    {"POST", "/_sim/machines", add_machines},      {"POST", "/_sim/tasks", start_task},
    {"PUT", "/_sim/tasks/{id}", set_task_outcome}, {"POST", "/_sim/faults", plan_fault},
    {"GET", "/_sim/counters", read_counters},      {"POST", "/_sim/reset", reset},
    {"POST", "/_sim/task-plans", plan_tasks},      {"GET", "/_sim/high-water", read_high_water},
};

}  // namespace

std::span<const Xvn_Route> control_routes() {
  return ROUTES;
}

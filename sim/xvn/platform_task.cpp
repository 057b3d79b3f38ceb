/*
 * Turns tasks, their outcomes and their operations into text or JSON and back. Each name table
 * serves both directions, so a saved name reads back as the same value. The status is worked out
 * from the time of the query and is not saved; the saved form holds the end time and the outcome
 * it follows from.
 */
#include "sim/xvn/platform_task.h"

#include <stdexcept>

#include "host/json/object_get.h"
#include "sim/xvn/named_values.h"
#include "sim/xvn/state_record.h"

namespace {

constexpr Named<Task_Outcome> OUTCOME_NAMES[] = {{Task_Outcome::finish, "finish"},
                                                 {Task_Outcome::failure, "failure"},
                                                 {Task_Outcome::canceled, "canceled"}};

// The empty name lets a bare task be saved and loaded again; a caller that needs a real operation
// must refuse none itself, as plan_tasks does.
constexpr Named<Xvn_Operation> OPERATION_NAMES[] = {
    {Xvn_Operation::none, ""},
    {Xvn_Operation::create_snapshot, "create_snapshot"},
    {Xvn_Operation::delete_snapshots, "delete_snapshots"},
    {Xvn_Operation::start_server, "start_server"},
    {Xvn_Operation::stop_server, "stop_server"},
    {Xvn_Operation::create_server, "create_server"},
    {Xvn_Operation::create_backup_resource, "create_backup_resource"}};

}  // namespace

bool task_outcome_from_text(std::string_view text, Task_Outcome& out) {
  return value_of(OUTCOME_NAMES, text, out);
}

const char* task_outcome_text(Task_Outcome outcome) {
  return name_of(OUTCOME_NAMES, outcome, "failure");
}

bool operation_from_text(std::string_view text, Xvn_Operation& out) {
  return value_of(OPERATION_NAMES, text, out);
}

const char* operation_text(Xvn_Operation operation) {
  return name_of(OPERATION_NAMES, operation, "");
}

const char* Platform_Task::status_at(Task_Clock::time_point now) const {
  // Only the time counts here, not `settled`: with `ends` at 200 ms, 199 gives "doing" and 200 the
  // outcome. The platform must therefore be settled first, or "finish" could show before the
  // effect is made.
  return now < ends ? "doing" : task_outcome_text(outcome);
}

json_spirit::Object Platform_Task::to_json(Task_Clock::time_point now) const {
  return json_spirit::Object{
      {"task_id", id}, {"status", status_at(now)}, {"description", description}};
}

// task_from_state requires every key written here, so a key added or renamed on both sides makes
// state saved earlier fail to load.
json_spirit::Object task_to_state(const Platform_Task& task) {
  return json_spirit::Object{{"id", task.id},
                             {"description", task.description},
                             {"outcome", task_outcome_text(task.outcome)},
                             {"ends_ms", to_wall_ms(task.ends)},
                             {"operation", operation_text(task.effect.operation)},
                             {"ids", texts_to_state(task.effect.ids)},
                             {"settled", task.settled}};
}

Platform_Task task_from_state(const json_spirit::Object& obj) {
  using namespace json_spirit;
  Platform_Task task;
  // Read first, so that the errors below can name the task.
  task.id = object_get_str_or_throw(obj, "id");
  task.description = object_get_str_or_throw(obj, "description");
  if (!task_outcome_from_text(object_get_str_or_throw(obj, "outcome"), task.outcome))
    throw std::runtime_error("task " + task.id + " has an unknown outcome");
  task.ends = from_wall_ms(object_get_int64_or_throw(obj, "ends_ms"));
  if (!operation_from_text(object_get_str_or_throw(obj, "operation"), task.effect.operation))
    throw std::runtime_error("task " + task.id + " has an unknown operation");
  task.effect.ids = texts_from_state(object_get_array_or_throw(obj, "ids"));
  // Keeps an effect already made from being made again after a reload.
  task.settled = object_get_bool_or_throw(obj, "settled");
  return task;
}

/*
 * Looks up records that clients may see and creates the platform's tasks. Each task goes through
 * add_task, which gives it an id and files it under that id with a due time; its effect is only
 * stored here, not applied. Only start_task uses up the outcomes a test planned.
 */
#include "sim/xvn/platform_model.h"

#include "host/base/uuid.h"

namespace {

template <typename Record>
Record* find_ready(std::vector<Record>& records, std::string_view id) {
  Record* r = find_record(records, id);
  // A record still being created is reported exactly like one that doesn't exist.
  return r && r->ready ? r : nullptr;
}

}  // namespace

std::string new_resource_id(const char* prefix) {
  unsigned char bin[16];
  uuid_v4_binary(bin);
  return prefix + uuid_binary_to_string(bin);
}

Machine_Record* Platform_Model::machine(std::string_view id) {
  return find_ready(machines, id);
}

const Machine_Record* Platform_Model::machine(std::string_view id) const {
  // The cast only reuses the lookup above, which changes nothing; the result is const again.
  return const_cast<Platform_Model*>(this)->machine(id);
}

Snapshot_Record* Platform_Model::snapshot(std::string_view id) {
  return find_ready(snapshots, id);
}

const Snapshot_Record* Platform_Model::snapshot(std::string_view id) const {
  return const_cast<Platform_Model*>(this)->snapshot(id);
}

Lease_Record* Platform_Model::lease(std::string_view id) {
  return find_ready(leases, id);
}

std::optional<Task_Plan> Platform_Model::take_plan(Xvn_Operation operation) {
  for (auto it = task_plans.begin(); it != task_plans.end(); ++it) {
    // Plans are tried in queue order, and one without an operation matches any task. A plan with
    // `remaining` 2 serves two tasks and is erased with the second, so it is copied before the
    // erase invalidates `it`.
    if (it->operation && *it->operation != operation)
      continue;
    Task_Plan plan = *it;
    if (--it->remaining == 0)
      task_plans.erase(it);
    return plan;
  }
  return std::nullopt;
}

std::string Platform_Model::add_task(Platform_Task task) {
  task.id = new_resource_id("");
  // The id is copied first because the task, with its own id, is moved into the map.
  std::string id = task.id;
  tasks.emplace(id, std::move(task));
  return id;
}

std::string Platform_Model::start_task(Task_Effect effect, std::string description) {
  const std::optional<Task_Plan> plan = take_plan(effect.operation);
  const Task_Outcome outcome = plan ? plan->outcome : Task_Outcome::finish;
  // Outcome and delay fall back separately: a plan without a delay still decides the outcome,
  // after the usual `task_delay`.
  const auto delay = plan && plan->delay ? *plan->delay : task_delay;
  return add_task(
      {{}, std::move(description), outcome, Task_Clock::now() + delay, std::move(effect), false});
}

std::string Platform_Model::start_failed_task(Task_Effect effect, std::string description) {
  // No plan is taken here, so one waiting for this operation stays for the next task that
  // start_task creates.
  return add_task({{},
                   std::move(description),
                   Task_Outcome::failure,
                   Task_Clock::now() + task_delay,
                   std::move(effect),
                   false});
}

std::string Platform_Model::start_test_task(Task_Outcome outcome, std::chrono::milliseconds delay,
                                            std::string description) {
  return add_task(
      {{}, std::move(description), outcome, Task_Clock::now() + delay, Task_Effect{}, false});
}

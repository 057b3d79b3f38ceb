// Everything xvn-sim knows and changes while it runs: the machines, the tasks, the faults a
// test planned and the requests counted. One lock guards it all, so that a request sees and
// leaves one consistent platform; handlers never hold references into it after a call.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/json/value.h"
#include "sim/common/fault_plan.h"
#include "sim/common/request_counters.h"
#include "sim/xvn/platform_task.h"
#include "sim/xvn/xvn_seed.h"

class Platform_State {
 public:
  // Starts from the seed's machines and task delay; false with `error` when a machine has
  // no text "id" or repeats one.
  bool load(const Xvn_Seed& seed, std::string& error);
  // Back to the seed: its machines, no tasks, no faults, no counts.
  void reset();

  // Adds machines after the others, all or none; false with `error` as for load().
  bool add_machines(const json_spirit::Array& machines, std::string& error);
  // Copies of the machines `keep` accepts, in their order.
  json_spirit::Array machines_where(
      const std::function<bool(const json_spirit::Object&)>& keep) const;
  // A copy of the machine with this id; false when there is none.
  bool find_machine(std::string_view id, json_spirit::Object& out) const;

  // A new task that reports `outcome` once `delay` (default: the seed's) has passed.
  std::string start_task(Task_Outcome outcome, std::optional<std::chrono::milliseconds> delay,
                         std::string description);
  // The task's JSON as of now; false when there is no such task.
  bool task_json(std::string_view id, json_spirit::Object& out) const;
  // Changes a task's outcome and, when given, restarts its delay from now.
  bool set_task_outcome(std::string_view id, Task_Outcome outcome,
                        std::optional<std::chrono::milliseconds> delay);

  bool add_fault(const json_spirit::Value& description, std::string& error);
  std::optional<Fault_Action> take_fault(std::string_view method, std::string_view path);

  void count_request(std::string_view method, std::string_view path);
  json_spirit::Object request_counts() const;

 private:
  bool add_machines_locked(const json_spirit::Array& machines, std::string& error);

  mutable std::mutex mutex_;
  json_spirit::Array seed_machines_;
  std::chrono::milliseconds default_task_delay_{0};
  std::vector<json_spirit::Object> machines_;
  std::map<std::string, Platform_Task, std::less<>> tasks_;
  Fault_Plan faults_;
  Request_Counters counters_;
};

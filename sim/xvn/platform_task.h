// An asynchronous operation of the platform: "doing" until its time has come, then its
// outcome. The platform's own operations carry an effect, the change they make once they
// finish (a snapshot's copy, a machine's new state); tests start bare tasks and choose the
// outcome and the delay of any task through the control endpoint.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "host/json/value.h"
#include "sim/xvn/state_clock.h"

enum class Task_Outcome { finish, failure, canceled };

// "finish", "failure", "canceled"; false for any other text.
bool task_outcome_from_text(std::string_view text, Task_Outcome& out);
const char* task_outcome_text(Task_Outcome outcome);

using Task_Clock = Sim_Clock;

// The platform's asynchronous operations, each with the change its task makes when it ends
// (task_effects.cpp); `none` for a bare task that changes nothing.
enum class Xvn_Operation {
  none,
  create_snapshot,
  delete_snapshots,
  start_server,
  stop_server,
  create_server,
  create_backup_resource
};

// "create_snapshot" and so on ("" for none), as the saved state and the control endpoint
// name them; false for a text that names no operation.
bool operation_from_text(std::string_view text, Xvn_Operation& out);
const char* operation_text(Xvn_Operation operation);

// What a task does when it ends: its operation and the ids of the resources it acts on.
struct Task_Effect {
  Xvn_Operation operation = Xvn_Operation::none;
  std::vector<std::string> ids;
};

struct Platform_Task {
  std::string id;
  std::string description;
  Task_Outcome outcome = Task_Outcome::finish;
  Task_Clock::time_point ends;
  Task_Effect effect;
  bool settled = false;  // its effect has been applied (or, for a failure, undone)

  // "doing" before `ends`, the outcome's text from then on.
  const char* status_at(Task_Clock::time_point now) const;
  // {"task_id", "status", "description"}, as the platform's task query answers.
  json_spirit::Object to_json(Task_Clock::time_point now) const;
};

// The task as the saved state holds it, and back; the reading throws std::runtime_error
// naming what is missing.
json_spirit::Object task_to_state(const Platform_Task& task);
Platform_Task task_from_state(const json_spirit::Object& obj);

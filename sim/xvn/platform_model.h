// What the platform holds while xvn-sim runs: machines, snapshots, leases and tasks, with the
// counter that makes new checkpoints and the task outcomes a test planned. Plain data: the
// state (platform_state.h) guards it with its lock and saves it after every change, and the
// handlers change it only through that.
#pragma once

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/xvn/lease_record.h"
#include "sim/xvn/machine_record.h"
#include "sim/xvn/platform_task.h"
#include "sim/xvn/snapshot_record.h"

// The next `remaining` tasks of `operation` (of any operation when empty) end with `outcome`
// after `delay` (the seed's when empty) instead of finishing after the seed's delay.
struct Task_Plan {
  std::optional<Xvn_Operation> operation;
  long long remaining = 1;
  Task_Outcome outcome = Task_Outcome::failure;
  std::optional<std::chrono::milliseconds> delay;
};

inline const std::string& record_id(const Machine_Record& r) {
  return r.id();
}
inline const std::string& record_id(const Snapshot_Record& r) {
  return r.id;
}
inline const std::string& record_id(const Lease_Record& r) {
  return r.id;
}

// The record of this id in `records`, ready or still being created; null when none.
template <typename Record>
Record* find_record(std::vector<Record>& records, std::string_view id) {
  auto it = std::find_if(records.begin(), records.end(),
                         [&](const Record& r) { return record_id(r) == id; });
  return it == records.end() ? nullptr : &*it;
}

template <typename Record>
void erase_record(std::vector<Record>& records, std::string_view id) {
  std::erase_if(records, [&](const Record& r) { return record_id(r) == id; });
}

struct Platform_Model {
  std::vector<Machine_Record> machines;    // in the order the platform lists them
  std::vector<Snapshot_Record> snapshots;  // in the order they were created
  std::vector<Lease_Record> leases;
  std::map<std::string, Platform_Task, std::less<>> tasks;
  std::deque<Task_Plan> task_plans;
  long long last_checkpoint = 0;
  std::chrono::milliseconds task_delay{0};

  // Ready records only: one still being created is not there yet for the platform's clients.
  Machine_Record* machine(std::string_view id);
  const Machine_Record* machine(std::string_view id) const;
  Snapshot_Record* snapshot(std::string_view id);
  const Snapshot_Record* snapshot(std::string_view id) const;
  Lease_Record* lease(std::string_view id);

  // Starts a task of the platform's own that applies `effect` when it finishes (or undoes
  // what was prepared for it when it fails), after the seed's delay, unless a test planned
  // another outcome or delay for its operation. Gives the task's id.
  std::string start_task(Task_Effect effect, std::string description);
  // A task that fails after the same delay, for an operation the platform accepted but can't
  // carry out; `description` says why.
  std::string start_failed_task(Task_Effect effect, std::string description);
  // A bare task whose outcome and delay a test chose.
  std::string start_test_task(Task_Outcome outcome, std::chrono::milliseconds delay,
                              std::string description);

  // A checkpoint id newer than every one before.
  long long new_checkpoint() { return ++last_checkpoint; }

 private:
  std::string add_task(Platform_Task task);
  // The plan for the next task of `operation`, counted; empty when there is none.
  std::optional<Task_Plan> take_plan(Xvn_Operation operation);
};

// A new id for a resource: `prefix` followed by a random uuid.
std::string new_resource_id(const char* prefix);

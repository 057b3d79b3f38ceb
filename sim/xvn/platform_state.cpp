#include "sim/xvn/platform_state.h"

#include <algorithm>
#include <set>

#include "host/agent/uuid.h"
#include "host/json/object_get.h"

namespace {

using Lock = std::lock_guard<std::mutex>;

const std::string* machine_id(const json_spirit::Object& machine) {
  return json_spirit::object_get_str(machine, "id");
}

std::string new_task_id() {
  unsigned char bin[16];
  uuid_v4_binary(bin);
  return uuid_binary_to_string(bin);
}

}  // namespace

bool Platform_State::load(const Xvn_Seed& seed, std::string& error) {
  Lock lock(mutex_);
  machines_.clear();
  if (!add_machines_locked(seed.machines, error))
    return false;
  seed_machines_ = seed.machines;
  default_task_delay_ = seed.task_delay;
  return true;
}

void Platform_State::reset() {
  Lock lock(mutex_);
  machines_.clear();
  std::string unused;
  // The seed's machines were accepted by load(), so they are accepted again.
  add_machines_locked(seed_machines_, unused);
  tasks_.clear();
  faults_.clear();
  counters_.clear();
}

bool Platform_State::add_machines(const json_spirit::Array& machines, std::string& error) {
  Lock lock(mutex_);
  return add_machines_locked(machines, error);
}

bool Platform_State::add_machines_locked(const json_spirit::Array& machines, std::string& error) {
  std::set<std::string, std::less<>> ids;
  for (const json_spirit::Object& m : machines_)
    ids.insert(*machine_id(m));
  std::vector<json_spirit::Object> added;
  for (const json_spirit::Value& v : machines) {
    const std::string* id = v.type() == json_spirit::obj_type ? machine_id(v.get_obj()) : nullptr;
    if (!id || id->empty()) {
      error = "every machine must be an object with a non-empty text \"id\"";
      return false;
    }
    if (!ids.insert(*id).second) {
      error = "machine id " + *id + " is given twice";
      return false;
    }
    added.push_back(v.get_obj());
  }
  std::move(added.begin(), added.end(), std::back_inserter(machines_));
  return true;
}

json_spirit::Array Platform_State::machines_where(
    const std::function<bool(const json_spirit::Object&)>& keep) const {
  Lock lock(mutex_);
  json_spirit::Array out;
  for (const json_spirit::Object& m : machines_)
    if (keep(m))
      out.emplace_back(m);
  return out;
}

bool Platform_State::find_machine(std::string_view id, json_spirit::Object& out) const {
  Lock lock(mutex_);
  auto it = std::find_if(machines_.begin(), machines_.end(),
                         [&](const json_spirit::Object& m) { return *machine_id(m) == id; });
  if (it == machines_.end())
    return false;
  out = *it;
  return true;
}

std::string Platform_State::start_task(Task_Outcome outcome,
                                       std::optional<std::chrono::milliseconds> delay,
                                       std::string description) {
  Lock lock(mutex_);
  Platform_Task task{new_task_id(), std::move(description), outcome,
                     Task_Clock::now() + delay.value_or(default_task_delay_)};
  std::string id = task.id;
  tasks_.emplace(id, std::move(task));
  return id;
}

bool Platform_State::task_json(std::string_view id, json_spirit::Object& out) const {
  Lock lock(mutex_);
  auto it = tasks_.find(id);
  if (it == tasks_.end())
    return false;
  out = it->second.to_json(Task_Clock::now());
  return true;
}

bool Platform_State::set_task_outcome(std::string_view id, Task_Outcome outcome,
                                      std::optional<std::chrono::milliseconds> delay) {
  Lock lock(mutex_);
  auto it = tasks_.find(id);
  if (it == tasks_.end())
    return false;
  it->second.outcome = outcome;
  if (delay)
    it->second.ends = Task_Clock::now() + *delay;
  return true;
}

bool Platform_State::add_fault(const json_spirit::Value& description, std::string& error) {
  Lock lock(mutex_);
  return faults_.add(description, error);
}

std::optional<Fault_Action> Platform_State::take_fault(std::string_view method,
                                                       std::string_view path) {
  Lock lock(mutex_);
  return faults_.take(method, path);
}

void Platform_State::count_request(std::string_view method, std::string_view path) {
  Lock lock(mutex_);
  counters_.count(method, path);
}

json_spirit::Object Platform_State::request_counts() const {
  Lock lock(mutex_);
  return counters_.to_json();
}

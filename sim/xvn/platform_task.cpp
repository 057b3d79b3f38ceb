#include "sim/xvn/platform_task.h"

namespace {

struct Outcome_Name {
  Task_Outcome outcome;
  const char* text;
};

constexpr Outcome_Name OUTCOME_NAMES[] = {{Task_Outcome::finish, "finish"},
                                          {Task_Outcome::failure, "failure"},
                                          {Task_Outcome::canceled, "canceled"}};

}  // namespace

bool task_outcome_from_text(std::string_view text, Task_Outcome& out) {
  for (const Outcome_Name& n : OUTCOME_NAMES) {
    if (text == n.text) {
      out = n.outcome;
      return true;
    }
  }
  return false;
}

const char* task_outcome_text(Task_Outcome outcome) {
  for (const Outcome_Name& n : OUTCOME_NAMES)
    if (n.outcome == outcome)
      return n.text;
  return "failure";
}

const char* Platform_Task::status_at(Task_Clock::time_point now) const {
  return now < ends ? "doing" : task_outcome_text(outcome);
}

json_spirit::Object Platform_Task::to_json(Task_Clock::time_point now) const {
  return json_spirit::Object{
      {"task_id", id}, {"status", status_at(now)}, {"description", description}};
}

// An asynchronous operation of the platform: "doing" until its time has come, then its
// outcome. Tests choose the outcome and the delay through the control endpoint; the
// platform's own operations use the seed's delay and "finish".
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "host/json/value.h"

enum class Task_Outcome { finish, failure, canceled };

// "finish", "failure", "canceled"; false for any other text.
bool task_outcome_from_text(std::string_view text, Task_Outcome& out);
const char* task_outcome_text(Task_Outcome outcome);

using Task_Clock = std::chrono::steady_clock;

struct Platform_Task {
  std::string id;
  std::string description;
  Task_Outcome outcome = Task_Outcome::finish;
  Task_Clock::time_point ends;

  // "doing" before `ends`, the outcome's text from then on.
  const char* status_at(Task_Clock::time_point now) const;
  // {"task_id", "status", "description"}, as the platform's task query answers.
  json_spirit::Object to_json(Task_Clock::time_point now) const;
};

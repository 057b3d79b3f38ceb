// The platform's asynchronous tasks, as the waiting client polls them.
#include "sim/xvn/platform_state.h"
#include "sim/xvn/xvn_routes.h"

namespace {

Xvn_Answer find_task(const Xvn_Call& call) {
  const std::string& id = call.param("id");
  return call.state.read([&](const Platform_Model& model, const State_Directory&) {
    auto it = model.tasks.find(id);
    if (it == model.tasks.end())
      return Xvn_Answer::not_found("task", id);
    // The clock is read anew at each poll and handed to the task, so the same task can answer
    // differently as time passes, without this route changing the model.
    return Xvn_Answer::of_resource(it->second.to_json(Task_Clock::now()));
  });
}

constexpr Xvn_Route ROUTES[] = {
    {"GET", "/ovrin/20190725/tasks/{id}", find_task},
};

}  // namespace

std::span<const Xvn_Route> task_routes() {
  return ROUTES;
}

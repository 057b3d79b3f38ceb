// The platform's asynchronous tasks, as the waiting client polls them.
#include "sim/xvn/platform_state.h"
#include "sim/xvn/xvn_routes.h"

namespace {

Xvn_Answer find_task(const Xvn_Call& call) {
  return find_by_id(call, &Platform_State::task_json, "task");
}

constexpr Xvn_Route ROUTES[] = {
    {"GET", "/ovrin/20190725/tasks/{id}", find_task},
};

}  // namespace

std::span<const Xvn_Route> task_routes() {
  return ROUTES;
}

// Creating a machine from a configuration ("servers/config"), and the two update forms. The request
// is answered at once with a task; the machine appears in the lists when the task finishes. A
// configuration the platform can't place (an unknown pool, datastore, host or group) is accepted
// all the same, and its task fails saying why.
#include "sim/xvn/machine_creation.h"
#include "sim/xvn/platform_state.h"
#include "sim/xvn/xvn_routes.h"

namespace {

Xvn_Answer create_server(const Xvn_Call& call) {
  Machine_Plan plan;
  std::string error;
  if (!plan_machine(call.body, call.seed.inventory, plan, error))
    return Xvn_Answer::of_refusal(400, error);
  const std::string id = plan.machine.id();
  return call.state.change([&](Platform_Model& model, const State_Directory&) {
    const Task_Effect effect{Xvn_Operation::create_server, {id}};
    if (!plan.refusal.empty())
      return Xvn_Answer::of_task(model.start_failed_task(effect, plan.refusal), id);
    model.machines.push_back(std::move(plan.machine));
    return Xvn_Answer::of_task(model.start_task(effect, "create server"), id);
  });
}

// Updating a machine's configuration or its disks: nothing in the product calls these, so the
// simulator checks the body's shape and answers a task that changes nothing.
Xvn_Answer update_server_config(const Xvn_Call& call) {
  if (call.body.type() != json_spirit::obj_type)
    return Xvn_Answer::of_refusal(400, "a server configuration is a JSON object");
  return call.state.change([&](Platform_Model& model, const State_Directory&) {
    return Xvn_Answer::of_task(model.start_task(Task_Effect{}, "update server config"), "");
  });
}

Xvn_Answer update_server_disks(const Xvn_Call& call) {
  const std::string& id = call.param("id");
  if (call.body.type() != json_spirit::array_type)
    return Xvn_Answer::of_refusal(400, "a disk update is a JSON array of disks");
  return call.state.change([&](Platform_Model& model, const State_Directory&) {
    if (!model.machine(id))
      return Xvn_Answer::not_found("server", id);
    return Xvn_Answer::of_task(model.start_task(Task_Effect{}, "update server disks"), id);
  });
}

constexpr Xvn_Route ROUTES[] = {
    {"POST", "/ovrin/20180725/servers/config", create_server},
    {"PUT", "/ovrin/20180725/servers/config", update_server_config},
    {"PUT", "/ovrin/20200725/servers/{id}", update_server_disks},
};

}  // namespace

std::span<const Xvn_Route> server_config_routes() {
  return ROUTES;
}

// Machines ("servers" in the platform's paths): listed and found as the seed, the control
// endpoint or a creation gave them, started, stopped and deleted.
#include <utility>

#include "sim/xvn/platform_state.h"
#include "sim/xvn/record_filter.h"
#include "sim/xvn/xvn_routes.h"

namespace {

// "type" is not among them: every machine the platform lists is of its one kind.
constexpr Record_Filter FILTERS[] = {
    {"az_id", {"/az_id", nullptr}},       {"host_id", {"/host_id", "/location/id"}},
    {"group_id", {"/group_id", nullptr}}, {"tag_id", {"/tag_id", nullptr}},
    {"status", {"/status", nullptr}},     {"name", {"/name", nullptr}},
};

Xvn_Answer list_servers(const Xvn_Call& call) {
  return call.state.read([&](const Platform_Model& model, const State_Directory&) {
    json_spirit::Array out;
    for (const Machine_Record& m : model.machines)
      if (m.ready && record_matches(m.server, call, FILTERS))
        out.emplace_back(m.server);
    return Xvn_Answer::of_collection(std::move(out));
  });
}

Xvn_Answer find_server(const Xvn_Call& call) {
  const std::string& id = call.param("id");
  return call.state.read([&](const Platform_Model& model, const State_Directory&) {
    const Machine_Record* m = model.machine(id);
    return m ? Xvn_Answer::of_resource(m->server) : Xvn_Answer::not_found("server", id);
  });
}

// Starting or stopping: a task that sets the machine's status when it finishes.
Xvn_Answer power_task(const Xvn_Call& call, Xvn_Operation operation, const char* verb) {
  const std::string& id = call.param("id");
  return call.state.change([&](Platform_Model& model, const State_Directory&) {
    if (!model.machine(id))
      return Xvn_Answer::not_found("server", id);
    const std::string task = model.start_task({operation, {id}}, std::string(verb) + " server");
    return Xvn_Answer::of_task(task, id);
  });
}

Xvn_Answer start_server(const Xvn_Call& call) {
  return power_task(call, Xvn_Operation::start_server, "start");
}

Xvn_Answer stop_server(const Xvn_Call& call) {
  return power_task(call, Xvn_Operation::stop_server, "stop");
}

// At once, with its snapshots and leases: nothing of a deleted machine stays reachable.
Xvn_Answer delete_server(const Xvn_Call& call) {
  const std::string& id = call.param("id");
  return call.state.change([&](Platform_Model& model, const State_Directory& dir) {
    if (!model.machine(id))
      return Xvn_Answer::not_found("server", id);
    std::erase_if(model.snapshots, [&](const Snapshot_Record& s) {
      if (s.server_id == id)
        dir.remove_snapshot(s.id);
      return s.server_id == id;
    });
    std::erase_if(model.leases, [&](const Lease_Record& l) { return l.server_id == id; });
    erase_record(model.machines, id);
    dir.remove_machine(id);
    return Xvn_Answer::of_resource(json_spirit::Object{{"id", id}});
  });
}

constexpr Xvn_Route ROUTES[] = {
    {"GET", "/ovrin/20190725/servers", list_servers},
    {"GET", "/ovrin/20180725/servers/{id}", find_server},
    {"POST", "/ovrin/20180725/servers/{id}/start", start_server},
    {"POST", "/ovrin/20180725/servers/{id}/stop", stop_server},
    {"DELETE", "/ovrin/20180725/servers/{id}", delete_server},
};

}  // namespace

std::span<const Xvn_Route> server_routes() {
  return ROUTES;
}

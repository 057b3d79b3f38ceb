// A machine's snapshots: created by a task that takes the disks when it finishes, listed,
// found in their nested form, and deleted one at a time or several in one task.
#include "host/json/object_get.h"
#include "sim/xvn/machine_access.h"
#include "sim/xvn/platform_state.h"
#include "sim/xvn/xvn_routes.h"

namespace {

using Reading = const Platform_Model;
using Changing = Platform_Model;

// The path's snapshot when it is one of the path's machine.
const Snapshot_Record* machine_snapshot(const Platform_Model& model, const Xvn_Call& call) {
  // The lookup by "sid" covers the snapshots of all machines, so the owner is compared afterwards:
  // another machine's snapshot gives null and is answered as not found. "ready" is not looked at
  // here, so an unfinished snapshot is found too.
  const Snapshot_Record* s = model.snapshot(call.param("sid"));
  return s && s->server_id == call.param("id") ? s : nullptr;
}

Xvn_Answer create_snapshot(const Xvn_Call& call) {
  const json_spirit::Object* body = call.body_object();
  const std::string* name = body ? json_spirit::object_get_str(*body, "name") : nullptr;
  // A missing body, one without a text "name" and an empty name all end here, before the state is
  // touched.
  if (!name || name->empty())
    return Xvn_Answer::of_refusal(400, "a snapshot is created from {\"name\": text}");
  return call.state.change(on_machine<Changing>(
      call, [&](Changing& model, const Machine_Record& machine, const State_Directory&) {
        // The record goes into the model before its task starts, and the task refers to it by id
        // alone. No disks are filled in here.
        Snapshot_Record s;
        s.id = new_resource_id("snap-");
        s.name = *name;
        s.server_id = machine.id();
        model.snapshots.push_back(s);
        const std::string task =
            model.start_task({Xvn_Operation::create_snapshot, {s.id}}, "create snapshot " + s.name);
        // The answer carries both ids: the task's to poll and the snapshot's to use afterwards.
        return Xvn_Answer::of_task(task, s.id);
      }));
}

Xvn_Answer list_snapshots(const Xvn_Call& call) {
  return call.state.read(on_machine<Reading>(
      call, [&](Reading& model, const Machine_Record& machine, const State_Directory&) {
        json_spirit::Array out;
        // The model keeps the snapshots of all machines in one list, hence the test of the owner.
        // One whose creation has not finished is left out, though its own path already finds it.
        for (const Snapshot_Record& s : model.snapshots)
          if (s.ready && s.server_id == machine.id())
            out.emplace_back(s.list_item());
        return Xvn_Answer::of_collection(std::move(out));
      }));
}

Xvn_Answer find_snapshot(const Xvn_Call& call) {
  return call.state.read(
      on_machine<Reading>(call, [&](Reading& model, const Machine_Record&, const State_Directory&) {
        const Snapshot_Record* s = machine_snapshot(model, call);
        return s ? Xvn_Answer::of_resource(s->to_json())
                 : Xvn_Answer::not_found("snapshot", call.param("sid"));
      }));
}

Xvn_Answer delete_task(Platform_Model& model, const Machine_Record& machine,
                       std::vector<std::string> ids) {
  // Nothing is erased from the model here; the ids travel in the task's effect. Callers must have
  // checked that each id belongs to the machine, as no check follows.
  const std::string task =
      model.start_task({Xvn_Operation::delete_snapshots, std::move(ids)}, "delete snapshots");
  return Xvn_Answer::of_task(task, machine.id());
}

Xvn_Answer delete_snapshot(const Xvn_Call& call) {
  return call.state.change(on_machine<Changing>(
      call, [&](Changing& model, const Machine_Record& machine, const State_Directory&) {
        if (!machine_snapshot(model, call))
          return Xvn_Answer::not_found("snapshot", call.param("sid"));
        return delete_task(model, machine, {call.param("sid")});
      }));
}

// {"snapshot_ids": [...], "action": "delete"}: every id must be a snapshot of the machine.
Xvn_Answer snapshot_action(const Xvn_Call& call) {
  const json_spirit::Object* body = call.body_object();
  const std::string* action = body ? json_spirit::object_get_str(*body, "action") : nullptr;
  const json_spirit::Array* ids =
      body ? json_spirit::object_get_array(*body, "snapshot_ids") : nullptr;
  // The body is judged before the machine is looked up, so a malformed one gets 400 whatever the
  // server id in the path.
  if (!action || *action != "delete" || !ids)
    return Xvn_Answer::of_refusal(
        400, "the snapshot action is {\"snapshot_ids\": [...], \"action\": \"delete\"}");
  return call.state.change(on_machine<Changing>(
      call, [&](Changing& model, const Machine_Record& machine, const State_Directory&) {
        std::vector<std::string> wanted;
        // All or nothing: the first entry that is no text, names no snapshot or names another
        // machine's returns before the task is started. With ["a", 5] the number 5 gives a null
        // record, so "a" is not deleted either. An empty array passes and starts a task that names
        // no snapshot.
        for (const json_spirit::Value& v : *ids) {
          const Snapshot_Record* s =
              v.type() == json_spirit::str_type ? model.snapshot(v.get_str()) : nullptr;
          if (!s || s->server_id != machine.id())
            return Xvn_Answer::of_refusal(404,
                                          "snapshot_ids names a snapshot the server does not have");
          wanted.push_back(s->id);
        }
        return delete_task(model, machine, std::move(wanted));
      }));
}

// The names in braces are the ones the handlers pass to call.param, so "id" and "sid" must change
// in both places together.
constexpr Xvn_Route ROUTES[] = {
    {"POST", "/ovrin/20190725/servers/{id}/snapshots", create_snapshot},
    {"GET", "/ovrin/20190725/servers/{id}/snapshots", list_snapshots},
    {"GET", "/ovrin/20180725/servers/{id}/snapshots/{sid}", find_snapshot},
    {"DELETE", "/ovrin/20180725/servers/{id}/snapshots/{sid}", delete_snapshot},
    {"POST", "/ovrin/20180725/servers/{id}/snapshots/action", snapshot_action},
};

}  // namespace

std::span<const Xvn_Route> snapshot_routes() {
  return ROUTES;
}

// Change tracking of a machine's disks: its status, the actions that enable, disable or reset
// it, and the changed areas of a disk of a snapshot since a checkpoint, a page at a time.
//
// A page covers `changed_area_page_bytes` of the disk from the query's "start_offset" (less at
// the disk's end) and lists the areas within it: for checkpoint 0 every allocated area of the
// snapshot's copy, for a later checkpoint the ranges written between that checkpoint and the
// snapshot's own. A checkpoint that tracking does not know (never given, or forgotten by a
// reset) is refused with a message that names "checkpoint_id", which tells the client to read
// the whole disk instead.
#include <limits>

#include "host/json/object_get.h"
#include "sim/common/decimal_text.h"
#include "sim/xvn/disk_image.h"
#include "sim/xvn/machine_access.h"
#include "sim/xvn/platform_state.h"
#include "sim/xvn/xvn_routes.h"
#include "sim/xvn/xvn_seed.h"

namespace {

constexpr uint64_t MAX_NUMBER = std::numeric_limits<int64_t>::max();

struct Area_Query {
  std::string disk_id;
  std::string snapshot_id;
  uint64_t checkpoint_id = 0;
  uint64_t start_offset = 0;
};

bool read_area_query(const Xvn_Call& call, Area_Query& out) {
  out.disk_id = call.query_text("disk_id");
  out.snapshot_id = call.query_text("snapshot_id");
  return !out.disk_id.empty() && !out.snapshot_id.empty() &&
         parse_decimal(call.query_text("checkpoint_id"), MAX_NUMBER, out.checkpoint_id) &&
         parse_decimal(call.query_text("start_offset"), MAX_NUMBER, out.start_offset);
}

bool knows_checkpoint(const Machine_Record& machine, const Snapshot_Record& snapshot,
                      long long checkpoint) {
  return checkpoint == 0 ||
         (machine.checkpoints.count(checkpoint) && checkpoint < snapshot.checkpoint_id);
}

json_spirit::Array areas_json(const std::vector<Byte_Range>& ranges) {
  json_spirit::Array out;
  for (const Byte_Range& r : ranges)
    out.emplace_back(json_spirit::Object{{"start", r.offset}, {"length", r.length}});
  return out;
}

// Every allocated area of the snapshot's disk, read in one walk over the file the first time:
// the file system's search for the next hole runs to the end of the data it is in, so asking
// it page by page would cost the whole disk's data for every page.
const std::vector<Byte_Range>* allocated_areas(const State_Directory& dir,
                                               const Snapshot_Record& snapshot,
                                               const Machine_Disk& disk) {
  auto found = snapshot.allocated.find(disk.id);
  if (found != snapshot.allocated.end())
    return &found->second;
  std::vector<Byte_Range> all;
  if (!allocated_ranges(dir.snapshot_disk_path(snapshot.id, disk.id), 0, disk.size, all))
    return nullptr;
  return &snapshot.allocated.emplace(disk.id, std::move(all)).first->second;
}

Xvn_Answer area_page(const Xvn_Call& call, const State_Directory& dir,
                     const Machine_Record& machine, const Snapshot_Record& snapshot,
                     const Machine_Disk& disk, const Area_Query& q) {
  const long long checkpoint = static_cast<long long>(q.checkpoint_id);
  const uint64_t start = std::min(q.start_offset, disk.size);
  const uint64_t end = std::min(disk.size, start + call.seed.changed_area_page_bytes);
  std::vector<Byte_Range> areas;
  if (checkpoint != 0)
    areas = machine.changes_between(disk.id, checkpoint, snapshot.checkpoint_id, start, end);
  else if (const std::vector<Byte_Range>* all = allocated_areas(dir, snapshot, disk))
    areas = sorted_ranges_within(*all, start, end);
  else
    return Xvn_Answer::of_refusal(500, "the snapshot's copy of disk " + disk.id + " can't be read");
  return Xvn_Answer::of_resource(json_spirit::Object{
      {"start_offset", start}, {"length", end - start}, {"changed_area", areas_json(areas)}});
}

Xvn_Answer changed_areas(const Xvn_Call& call) {
  Area_Query q;
  if (!read_area_query(call, q))
    return Xvn_Answer::of_refusal(400,
                                  "the query needs \"disk_id\", \"snapshot_id\" and the decimal "
                                  "numbers \"checkpoint_id\" and \"start_offset\"");
  return call.state.read(on_machine<const Platform_Model>(
      call,
      [&](const Platform_Model& model, const Machine_Record& machine, const State_Directory& dir) {
        const Snapshot_Record* snapshot = model.snapshot(q.snapshot_id);
        Machine_Disk disk;
        if (!snapshot || snapshot->server_id != machine.id())
          return Xvn_Answer::not_found("snapshot", q.snapshot_id);
        if (!snapshot->find_disk(q.disk_id, disk))
          return Xvn_Answer::not_found("disk", q.disk_id);
        if (!knows_checkpoint(machine, *snapshot, static_cast<long long>(q.checkpoint_id)))
          return Xvn_Answer::of_refusal(400, "checkpoint_id " + std::to_string(q.checkpoint_id) +
                                                 " is not valid for server " + machine.id() +
                                                 ": change tracking was reset or never made it");
        return area_page(call, dir, machine, *snapshot, disk, q);
      }));
}

Xvn_Answer cbt_status(const Xvn_Call& call) {
  return call.state.read(on_machine<const Platform_Model>(
      call, [](const Platform_Model&, const Machine_Record& m, const State_Directory&) {
        return Xvn_Answer::of_resource(json_spirit::Object{{"is_enabled", m.cbt_enabled}});
      }));
}

// {"server_id": id, "action": "enable" | "disable" | "reset"}; disabling forgets the
// checkpoints too, since the changes made while tracking is off are not seen.
Xvn_Answer cbt_action(const Xvn_Call& call) {
  const json_spirit::Object* body = call.body_object();
  const std::string* action = body ? json_spirit::object_get_str(*body, "action") : nullptr;
  const std::string* server = body ? json_spirit::object_get_str(*body, "server_id") : nullptr;
  if (!action || (*action != "enable" && *action != "disable" && *action != "reset") ||
      (server && *server != call.param("id")))
    return Xvn_Answer::of_refusal(400,
                                  "the action is {\"server_id\": the path's server, \"action\": "
                                  "\"enable\", \"disable\" or \"reset\"}");
  return call.state.change([&](Platform_Model& model, const State_Directory&) {
    Machine_Record* m = model.machine(call.param("id"));
    if (!m)
      return Xvn_Answer::not_found("server", call.param("id"));
    if (*action != "enable")
      m->forget_checkpoints();
    if (*action != "reset")
      m->cbt_enabled = *action == "enable";
    return Xvn_Answer::of_resource(
        json_spirit::Object{{"server_id", m->id()}, {"is_enabled", m->cbt_enabled}});
  });
}

constexpr Xvn_Route ROUTES[] = {
    {"GET", "/ovrin/20180725/servers/{id}/cbt/status", cbt_status},
    {"PUT", "/ovrin/20180725/servers/{id}/cbt/status", cbt_action},
    {"GET", "/ovrin/20180725/servers/{id}/cbt/changed-areas", changed_areas},
};

}  // namespace

std::span<const Xvn_Route> cbt_routes() {
  return ROUTES;
}

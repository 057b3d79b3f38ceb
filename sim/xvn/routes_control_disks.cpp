// The control endpoint's view of the disks, through which tests change a machine's disk as
// its guest would and look at what a disk or a snapshot's copy holds:
//
//   PUT  /_sim/servers/{id}/disks/{disk}/data?offset=N    raw bytes written at N
//                                                          -> {"written": bytes}
//   GET  /_sim/servers/{id}/disks/{disk}/sha256           -> {"sha256": hex, "size": bytes}
//   GET  /_sim/snapshots/{id}/disks/{disk}/sha256         the same of the snapshot's copy
//   POST /_sim/servers/{id}/checkpoints/reset  {"checkpoint_id": 7}
//                          change tracking forgets that checkpoint (every one without a body),
//                          as when the platform reset it   -> {"forgotten": n}
//
// A write is tracked like any other: its range is changed since the newest checkpoint. The
// hash covers the disk's whole logical size, holes as zeros.
#include <limits>

#include "sim/common/decimal_text.h"
#include "sim/common/json_members.h"
#include "sim/xvn/disk_image.h"
#include "sim/xvn/machine_access.h"
#include "sim/xvn/machine_disks.h"
#include "sim/xvn/platform_state.h"
#include "sim/xvn/xvn_routes.h"

namespace {

Xvn_Answer hash_answer(const std::string& path, const Machine_Disk& disk) {
  std::string hex;
  if (!image_sha256(path, hex))
    return Xvn_Answer::of_refusal(500, "disk " + disk.id + " can't be read");
  return Xvn_Answer::of_plain(json_spirit::Object{{"sha256", hex}, {"size", disk.size}});
}

Xvn_Answer write_disk(const Xvn_Call& call) {
  const std::string& disk_id = call.param("disk");
  uint64_t offset = 0;
  if (!parse_decimal(call.query_text("offset"), std::numeric_limits<int64_t>::max(), offset))
    return Xvn_Answer::of_refusal(400, "the query needs the decimal byte \"offset\"");
  const std::string& data = call.http.body;
  return call.state.change([&](Platform_Model& model, const State_Directory& dir) {
    Machine_Record* machine = model.machine(call.param("id"));
    Machine_Disk disk;
    if (!machine || !machine->find_disk(disk_id, disk))
      return Xvn_Answer::not_found("disk", call.param("id") + "/" + disk_id);
    if (data.size() > disk.size || offset > disk.size - data.size())
      return Xvn_Answer::of_refusal(400, "the write does not fit disk " + disk_id);
    if (!write_machine_disk(*machine, dir, disk_id, offset, data, model.last_checkpoint))
      return Xvn_Answer::of_refusal(500, "disk " + disk_id + " can't be written");
    return Xvn_Answer::of_plain(json_spirit::Object{{"written", data.size()}});
  });
}

Xvn_Answer disk_hash(const Xvn_Call& call) {
  return call.state.read(on_machine<const Platform_Model>(
      call, [&](const Platform_Model&, const Machine_Record& machine, const State_Directory& dir) {
        Machine_Disk disk;
        if (!machine.find_disk(call.param("disk"), disk))
          return Xvn_Answer::not_found("disk", call.param("disk"));
        return hash_answer(dir.disk_path(machine.id(), disk.id), disk);
      }));
}

Xvn_Answer snapshot_disk_hash(const Xvn_Call& call) {
  return call.state.read([&](const Platform_Model& model, const State_Directory& dir) {
    const Snapshot_Record* snapshot = model.snapshot(call.param("id"));
    Machine_Disk disk;
    if (!snapshot || !snapshot->find_disk(call.param("disk"), disk))
      return Xvn_Answer::not_found("snapshot disk", call.param("id") + "/" + call.param("disk"));
    return hash_answer(dir.snapshot_disk_path(snapshot->id, disk.id), disk);
  });
}

Xvn_Answer reset_checkpoints(const Xvn_Call& call) {
  long long checkpoint = -1;
  std::string error;
  const json_spirit::Object* body = call.body_object();
  if ((!call.body.is_null() && !body) ||
      (body && !read_optional_integer(*body, "checkpoint_id", 1,
                                      std::numeric_limits<long long>::max(), checkpoint, error)))
    return Xvn_Answer::of_refusal(400,
                                  error.empty() ? "the body is {\"checkpoint_id\": n}" : error);
  return call.state.change([&](Platform_Model& model, const State_Directory&) {
    Machine_Record* machine = model.machine(call.param("id"));
    if (!machine)
      return Xvn_Answer::not_found("server", call.param("id"));
    const size_t before = machine->checkpoints.size();
    if (checkpoint < 0)
      machine->forget_checkpoints();
    else
      machine->checkpoints.erase(checkpoint);
    return Xvn_Answer::of_plain(json_spirit::Object{
        {"forgotten", static_cast<long long>(before - machine->checkpoints.size())}});
  });
}

constexpr Xvn_Route ROUTES[] = {
    {"PUT", "/_sim/servers/{id}/disks/{disk}/data", write_disk, Xvn_Body::raw},
    {"GET", "/_sim/servers/{id}/disks/{disk}/sha256", disk_hash},
    {"GET", "/_sim/snapshots/{id}/disks/{disk}/sha256", snapshot_disk_hash},
    {"POST", "/_sim/servers/{id}/checkpoints/reset", reset_checkpoints},
};

}  // namespace

std::span<const Xvn_Route> control_disk_routes() {
  return ROUTES;
}

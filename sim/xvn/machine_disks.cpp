/*
 * Turns the paths a state directory gives out into the disk images and cluster files of machines
 * and snapshots. Each function returns false at the first step that fails and leaves in place what
 * earlier steps made. The two that write for a machine update its record only after the file write
 * has succeeded, and only in memory, so saving the record is left to the caller.
 */
#include "sim/xvn/machine_disks.h"

#include "sim/xvn/disk_image.h"

bool create_machine_disks(const Machine_Record& machine, const State_Directory& dir) {
  if (!dir.prepare_machine(machine.id()))
    return false;
  for (const Machine_Disk& disk : machine.disks())
    if (!create_sparse_image(dir.disk_path(machine.id(), disk.id), disk.size))
      return false;
  return true;
}

bool write_machine_disk(Machine_Record& machine, const State_Directory& dir,
                        const std::string& disk_id, uint64_t offset, std::string_view data,
                        long long epoch) {
  const std::string path = dir.disk_path(machine.id(), disk_id);
  // The order matters: writing into an image still shared with a snapshot would change the
  // snapshot's content too.
  if (!own_image(path) || !write_image(path, offset, data))
    return false;
  // An empty write succeeds but records no range; 4096 bytes at offset 8192 in epoch 3 add (3,
  // 8192, 4096).
  if (machine.cbt_enabled && !data.empty())
    machine.changes[disk_id].add(epoch, offset, data.size());
  return true;
}

bool store_machine_file(Machine_Record& machine, const State_Directory& dir,
                        const std::string& type, const std::string& name, std::string_view data) {
  if (!write_whole_file(dir.file_path(machine.id(), type), data))
    return false;
  machine.files[type] = name;
  return true;
}

bool copy_machine_into_snapshot(const Machine_Record& machine, const Snapshot_Record& snapshot,
                                const State_Directory& dir, Snapshot_Disks how) {
  if (!dir.prepare_snapshot(snapshot.id))
    return false;
  const auto put = how == Snapshot_Disks::shared ? share_image : copy_sparse_image;
  for (const Machine_Disk& disk : snapshot.disks)
    if (!put(dir.disk_path(machine.id(), disk.id), dir.snapshot_disk_path(snapshot.id, disk.id)))
      return false;
  std::string data;
  for (const auto& [type, name] : snapshot.files)
    if (!read_whole_file(dir.file_path(machine.id(), type), data) ||
        !write_whole_file(dir.snapshot_file_path(snapshot.id, type), data))
      return false;
  return true;
}

// The files behind a machine's disks and cluster files, and the writes that change tracking
// follows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sim/xvn/machine_record.h"
#include "sim/xvn/snapshot_record.h"
#include "sim/xvn/state_directory.h"

// Makes the machine's folders and one empty sparse file per disk, of the disk's size.
bool create_machine_disks(const Machine_Record& machine, const State_Directory& dir);

// Writes `data` at `offset` of the machine's disk, which first gets a file of its own when a
// snapshot shares it; when change tracking is on, the range is
// recorded as changed since checkpoint `epoch` (the newest there is). The caller has checked
// that the disk exists and the range fits it.
bool write_machine_disk(Machine_Record& machine, const State_Directory& dir,
                        const std::string& disk_id, uint64_t offset, std::string_view data,
                        long long epoch);

// Stores a cluster file of the machine ("TPM", "BIOS") under `name`.
bool store_machine_file(Machine_Record& machine, const State_Directory& dir,
                        const std::string& type, const std::string& name, std::string_view data);

// How a snapshot holds the machine's disks: sharing the disk files (nothing is copied until
// the disk is next written, disk_image.h), or as copies of its own, for a machine whose disks
// a writer outside the simulator may hold open (a restore lease's read-write export).
enum class Snapshot_Disks { shared, copied };

// Puts the machine's disks and cluster files into the snapshot's folder, as the snapshot's
// record (already filled from the machine) names them; the cluster files are always copied.
bool copy_machine_into_snapshot(const Machine_Record& machine, const Snapshot_Record& snapshot,
                                const State_Directory& dir, Snapshot_Disks how);

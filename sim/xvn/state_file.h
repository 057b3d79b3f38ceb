// The platform's state as xvn-sim saves it in state.json after every change, so that a
// simulator restarted on the same --state directory goes on where the last one stopped:
//
//   {"format": 1, "last_checkpoint": 7, "machines": [...], "snapshots": [...],
//    "leases": [...], "tasks": [...]}
//
// The inventory and the settings come from the seed at every start; the faults, counters and
// planned task failures of a test are not saved.
#pragma once

#include "sim/xvn/platform_model.h"
#include "sim/xvn/state_directory.h"

// Writes the state atomically; false (logged) when it can't be written.
bool save_platform_state(const Platform_Model& model, const State_Directory& dir);

// Reads a saved state into `model` (its machines, snapshots, leases, tasks and checkpoint
// counter): 1 when there was one, 0 when the directory has none, -1 (logged with what is
// wrong) when it can't be read or is not of the shape above.
int load_platform_state(const State_Directory& dir, Platform_Model& model);

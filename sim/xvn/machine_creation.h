// A new machine from the body of the platform's creation request:
//
//   {"az_id", "name", "datastore_id", "group_id"?, "host_id"?, "os_option": {...},
//    "hardware_option": {"bios", "cpu", "memory", "graphics", "disks": [{"size_gb",
//    "device_id", "format_type"}, ...], "network_adapters"?, "cdroms"}, "advanced_option"}
//
// The new machine is stopped, on the named host (else the pool's first), with one disk per
// disk object on the datastore; a disk keeps its "device_id" as its id when that is a usable
// file name not used twice, so a restore finds the disks under the ids it backed up.
#pragma once

#include <string>

#include "host/json/value.h"
#include "sim/xvn/machine_record.h"
#include "sim/xvn/xvn_seed.h"

struct Machine_Plan {
  Machine_Record machine;  // not ready; its id is new
  // Why the platform can't create it (an unknown pool, datastore, host or group); empty when
  // it can. The request is still accepted: its task fails with this description.
  std::string refusal;
};

// False with `error` when the body is not of the shape above (a malformed request).
bool plan_machine(const json_spirit::Value& body, const Xvn_Inventory& inventory, Machine_Plan& out,
                  std::string& error);

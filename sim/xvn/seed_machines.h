// Machines from the seed (or added by a test) turned into the platform's machines, with
// their disks and cluster files made in the state directory.
//
// A seed machine is the platform's machine object plus members that only the simulator reads,
// which are taken out of it before it is listed:
//
//   "vmconf": {...}        the configuration its snapshots record (default: default_vmconf.h)
//   "files": {"TPM": {"size": 4096}, "BIOS": {"name": "boot/ovmf.fd", "size": 65536}}
//                          its cluster files, filled with the pattern of "<machine>/<type>";
//                          the TPM file's name defaults to "tpm", the boot file's to
//                          "custom-boot.fd", sizes to 4096
//   "cbt_enabled": true    whether change tracking is on (default true)
//
// and on each disk "written": [{"offset": 0, "length": 65536}, ...], the areas filled with the
// pattern of the disk's id (default: default_seed_ranges()). Machine and disk ids become file
// names, so each must be one path component; a machine's disk ids must differ.
#pragma once

#include <string>

#include "host/json/value.h"
#include "sim/xvn/platform_model.h"
#include "sim/xvn/state_directory.h"

// Adds `machines` after the model's own, all or none: false with `error` set when one is not
// of the shape above or repeats an id, or (logged) when its files can't be made.
bool add_seed_machines(const json_spirit::Array& machines, Platform_Model& model,
                       const State_Directory& dir, std::string& error);

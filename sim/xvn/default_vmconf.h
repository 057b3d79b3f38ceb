// The configuration a snapshot records for a machine whose seed gives none: the machine's
// own placement and disks, and plain hardware (2 cores, 4 GiB, UEFI when it has a boot file).
#pragma once

#include <map>
#include <string>

#include "host/json/value.h"

// `server` is the machine as the platform lists it, `files` its cluster files by type.
json_spirit::Object default_vmconf(const json_spirit::Object& server,
                                   const std::map<std::string, std::string>& files);

// The datastore of a listed disk: its "storage_id", else the part of its "storage_file"
// before a colon ("st-1:vm-1-disk0.qcow2"), else empty.
std::string disk_datastore(const json_spirit::Object& disk);

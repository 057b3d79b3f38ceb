// The seed file xvn-sim starts from (--seed FILE), a JSON object:
//
//   {
//     "access_key": "AK...",             required: the only access key accepted
//     "secret_key": "...",               required: its secret key
//     "build_version": "6.3.0-sim",      the platform version served (default "xvn-sim")
//     "page_size": 10,                   list page size when the query names none (default 10)
//     "task_delay_ms": 200,              how long a task is "doing" by default (default 200)
//     "clock_skew_seconds": 900,         allowed X-Amz-Date distance (default 900)
//     "changed_area_page_bytes": 1048576 how much of a disk one page of changed areas covers
//                                        (default 64 MiB; at least 4096)
//     "export_read_delay_ms": 1          how late nbdkit answers every read of a disk export
//                                        (its delay filter; default 0, none; at most 60000)
//     "resource_pools": [...], "hosts": [...], "storages": [...], "clusters": [...],
//     "groups": [...], "tags": [...], "switches": [...]
//                                        the inventory, each record as the platform lists it
//                                        (with "id"; clusters and the others with the "az_id"
//                                        of their pool; pools with their "physical_resources",
//                                        which only the pool's own path answers)
//     "machines": [ {...}, ... ]         machines as the platform lists them (default none)
//   }
//
// A machine may carry members that only the simulator reads, which it takes out of the
// machine's record (seed_machines.h): "vmconf", "files", "cbt_enabled", and on a disk
// "written".
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "host/base/secure_memory.h"
#include "host/json/value.h"

struct Xvn_Inventory {
  json_spirit::Array resource_pools;
  json_spirit::Array hosts;
  json_spirit::Array storages;
  json_spirit::Array clusters;
  json_spirit::Array groups;
  json_spirit::Array tags;
  json_spirit::Array switches;
};

struct Xvn_Seed {
  std::string access_key;
  secure_string secret_key;
  std::string build_version = "xvn-sim";
  size_t page_size = 10;
  std::chrono::milliseconds task_delay{200};
  long long clock_skew_seconds = 900;
  uint64_t changed_area_page_bytes = 64ULL << 20;
  std::chrono::milliseconds export_read_delay{0};
  Xvn_Inventory inventory;
  json_spirit::Array machines;
  // The CA certificate text that backup resources hand out, never from the seed file: the CA
  // that signed the NBD exports' server certificate, or the text of --ca-cert FILE, which
  // replaces it (a client that trusts only that one then fails its TLS handshake).
  std::string ca_cert;
};

// Reads the seed file; false, logged with the file's name and what is wrong (never a key),
// when it can't be read or is not of the shape above.
bool load_xvn_seed(const std::string& path, Xvn_Seed& out);

// The same from a JSON value; false with `error` set.
bool read_xvn_seed(const json_spirit::Value& doc, Xvn_Seed& out, std::string& error);

// The record of this id among `records` (an inventory list); null when there is none.
const json_spirit::Object* find_inventory(const json_spirit::Array& records, std::string_view id);

// A backup resource: the lease a backup or a restore holds on a machine while it reads or
// writes the machine's disks. It is locked for `lock_time` seconds from its creation or its
// last renewal; one not renewed within that time expires and is gone.
//
// The disk exports hang off it (lease_exports.h): a backup's lease exports the disks of the
// snapshot it reads, read-only, a restore's the machine's own disks, read-write.
#pragma once

#include <string>

#include "host/json/value.h"
#include "sim/xvn/state_clock.h"

struct Lease_Record {
  std::string id;
  std::string server_id;
  std::string resource_type;  // "backup" or "restore"
  std::string datastore_id;   // of the machine, by which the disk workers look the lease up
  long long lock_time = 0;    // seconds
  bool ready = false;         // false while the creation task runs
  Sim_Clock::time_point expires;

  // Renews the lock from `now` for `seconds`.
  void renew(Sim_Clock::time_point now, long long seconds);
  // The platform's form: "id", "server_id", "resource_type", "datastore_id", "lock_time" and
  // "ca_cert", the CA certificate text of the platform's encrypted disk transport.
  json_spirit::Object to_json(const std::string& ca_cert) const;
};

json_spirit::Object lease_to_state(const Lease_Record& lease);
// Throws std::runtime_error naming what is missing or of the wrong kind.
Lease_Record lease_from_state(const json_spirit::Object& obj);

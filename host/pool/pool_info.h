// A storage pool as the backup server describes it, and the request that fetches it.
//
// The backup server keeps one record per pool and device:
//   GET /q7/r/storage_pools?uuid=<pool>&device_id=<device>   (device_id may be left out)
//   -> {"rows": [{"uuid", "device_id", "url", "name", "read_only"}, ...]}, ordered by device
// with the agent's access key, as every request to it carries.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "host/host_api.h"
#include "host/json/value.h"

class JSON_RESTful_Client;

struct PELLAR_HOST_API Pool_Info {
  std::string uuid;
  std::string device_id;
  // The pool's address ("file:///srv/pool"); a backup's files go under it, in the directory
  // of the job's source.
  std::string url;
  std::string name;
  // A pool that takes no new backups (being retired) but still serves restores.
  bool read_only = false;
};

// Fetches the pool `pool_uuid` from the backup server that `client` talks to (it carries the
// access key) into `out`.
//   read_access:       the caller only reads (a restore); false refuses a read-only pool.
//   stop:              polled between tries; once true no new try is made. May be null.
//   max_seconds_retry: how long a request that got no answer, or a server-side failure, is
//                      tried again (once a second); 0: one try.
//   retries:           the client's own count of re-sends of a request that never reached
//                      the server; negative: the client keeps its own.
//   need_device:       `device_id` must name one of the pool's devices; false: an empty
//                      `device_id` takes the pool's first device.
//   error:             receives the reason of a failure when not null.
//   record:            receives the server's whole record of the pool when not null.
//   quiet:             the caller reports failures itself; nothing is logged.
// False (logged unless `quiet`) when the server can't be asked, refuses, or knows no such
// pool or device; `out` is then untouched.
PELLAR_HOST_API bool get_pool_info(JSON_RESTful_Client& client, const std::string& pool_uuid,
                                   const std::string& device_id, Pool_Info& out, bool read_access,
                                   const std::atomic<bool>* stop, size_t max_seconds_retry,
                                   int retries, bool need_device, std::string* error,
                                   json_spirit::Object* record, bool quiet);

// The same from the backup server the agent is attached to (its address and access key from
// the agent settings), with the client's own re-send count.
PELLAR_HOST_API bool get_pool_info(const std::string& pool_uuid, const std::string& device_id,
                                   Pool_Info& out, bool read_access, size_t max_seconds_retry,
                                   const std::atomic<bool>* stop, bool need_device,
                                   std::string* error, json_spirit::Object* record, bool quiet);

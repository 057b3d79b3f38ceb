// Asking the platform where a machine's disks are exported:
//   GET /ovrin/20180725/servers/{vm_id}/disk-exports?transport_mode=...[&snapshot_id=...]
#pragma once

#include <string>

#include "qv_disk_lib.h"
#include "sim/trevik/connect_request.h"
#include "sim/trevik/export_lease.h"
#include "sim/trevik/platform_scheme.h"

namespace trevik_sim {

// The kit's code for a refusal of the platform: 403 authentication, 404 naming a server or a
// snapshot (by the start of its message), anything else a failed request.
QV_ERR platform_refusal_code(long status, const std::string& message);

// The "message" of a refusal's body, or the body itself when it has none.
std::string platform_refusal_message(const std::string& body);

// Fetches and checks the lease's exports for `request` over `scheme`; logs the failure where it
// is found.
QV_ERR fetch_export_lease(const Connect_Request& request, const Platform_Scheme& scheme,
                          int timeout_s, Export_Lease& out);

}  // namespace trevik_sim

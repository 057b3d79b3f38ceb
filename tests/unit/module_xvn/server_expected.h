// The record the first machine of the server list page fixture loads as, and how machine
// records print in failed comparisons.
#pragma once

#include <ostream>

#include "module/xvn/xvn_server.h"
#include "tests/unit/module_xvn/record_rows.h"

namespace velmoraxvn {

inline void PrintTo(const XVN_Server& server, std::ostream* os) {
  records_test::print_stored(server, os);
}

inline void PrintTo(const XVN_Server::Disk& disk, std::ostream* os) {
  records_test::print_stored(disk, os);
}

}  // namespace velmoraxvn

namespace records_test {

inline const char* const server_page = "platform/server_list_page.json";

// The machine at /data/data/0: its second disk names its storage only in front of its file.
inline velmoraxvn::XVN_Server web_01() {
  return velmoraxvn::XVN_Server{
      .id = "5f1c2a9e-0b7d-4e51-9a43-7c2d10e8a001",
      .name = "web-01",
      .status = "running",
      .resource_pool_id = "az-north-1",
      .resource_pool_name = "North 1",
      .group_id = "grp-apps",
      .host_id = "host-11",
      .host_name = "node-11",
      .vmtype = "vm",
      .size_mb = 1536.5,
      // is_old_disk, use_virtio, size_mb, preallocate, id, storage_id, storage_name,
      // storage_file, type, name
      .disks = {{true, 1, 1024.0, "off", "disk-a1", "ds-fast", "fast pool",
                 "ds-fast:web-01/system.qcow2", "system", ""},
                {false, 0, 512.5, "metadata", "disk-a2", "ds-bulk", "bulk pool",
                 "web-01/data.qcow2", "data", ""}},
  };
}

}  // namespace records_test

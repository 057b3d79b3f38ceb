// What the kit's opaque handles point at. A connection keeps what connect learnt (the
// request's copies, the lease's exports, the TLS trust directory) and its monitor thread;
// each open disk has its own NBD connections (several when the export allows multi-conn) and
// keeps its kit connection alive.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "qv_disk_lib.h"
#include "sim/trevik/connect_request.h"
#include "sim/trevik/connection_monitor.h"
#include "sim/trevik/disk_connections.h"
#include "sim/trevik/export_lease.h"
#include "sim/trevik/private_dir.h"
#include "sim/trevik/read_ahead.h"
#include "sim/trevik/write_behind.h"

struct qvdisklib_connection_param {
  trevik_sim::Connect_Request request;
  trevik_sim::Export_Lease lease;
  int timeout_s = 60;
  trevik_sim::Private_Dir trust;  // ca-cert.pem for "nbdssl"; empty for "nbd"
  std::atomic<int> disks_open{0};
  std::atomic<int> nbd_connections{0};  // of its open disks, all together
  std::atomic<uint64_t> bytes_read{0};
  std::atomic<uint64_t> bytes_written{0};
  // Last, so that it is stopped before anything it reports on goes.
  trevik_sim::Connection_Monitor monitor;

  // "server <id> (<type> lease <id>)" for the log.
  std::string name() const {
    return "server " + request.vm_id + " (" + lease.resource_type + " lease " + lease.resource_id +
           ")";
  }
};

struct qvdisklib_disk {
  std::shared_ptr<qvdisklib_connection_param> connection;
  qvdisklib_connection owner = nullptr;  // the connection's handle
  std::string disk_id;
  bool read_only = true;
  // One call at a time; the connections' I/O threads do the NBD work.
  std::mutex mutex;
  // Read-ahead on a read-only disk, write-behind on a writable one. The commands they hold
  // are shared with libnbd, which keeps its own reference until it lets go of their bytes.
  trevik_sim::Read_Ahead read_ahead;
  trevik_sim::Write_Behind write_behind;
  trevik_sim::Disk_Connections nbd;

  ~qvdisklib_disk() {
    if (connection) {
      --connection->disks_open;
      connection->nbd_connections -= static_cast<int>(nbd.count());
    }
  }
};

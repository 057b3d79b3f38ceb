// The kit's process-wide state: whether it is initialised, its configuration, and the
// connections and disks it handed out. A handle is the address of its object, and it is only
// followed after it is found in these tables: a stale or foreign pointer is refused with a
// code instead.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "qv_disk_lib.h"
#include "sim/trevik/kit_config.h"
#include "sim/trevik/kit_handles.h"
#include "sim/trevik/platform_scheme.h"

namespace trevik_sim {

using Connection_Ptr = std::shared_ptr<qvdisklib_connection_param>;
using Disk_Ptr = std::shared_ptr<qvdisklib_disk>;

// A connection taken out of the tables with the disks it still had open.
struct Taken_Connection {
  Connection_Ptr connection;
  std::vector<Disk_Ptr> disks;
};

class Kit_Runtime {
 public:
  // Reads the configuration (when `conf_path` is not empty) and the platform's scheme from the
  // environment (QV_E_INVALID_ARG for an unknown one) and keeps `log`. A second init
  // after a successful one is refused with QV_E_ALREADY_INITIALIZED and changes nothing; one
  // after a failed init starts again.
  QV_ERR init(qvdisklib_log_func* log, const char* conf_path, const char* lib_path);
  // Marks the kit not initialised, forgets the log callback and hands over everything that
  // is still connected, for the caller to close.
  std::vector<Taken_Connection> shut_down();

  bool initialised() const;
  Kit_Config config() const;
  Platform_Scheme platform_scheme() const;

  qvdisklib_connection add(Connection_Ptr connection);
  qvdisklib_disk_handle add(Disk_Ptr disk);
  Connection_Ptr find(qvdisklib_connection handle) const;
  Disk_Ptr find(qvdisklib_disk_handle handle) const;
  // Removes the handle (a connection's disks with it) and hands its object over; null when
  // the handle is not known.
  Taken_Connection take(qvdisklib_connection handle);
  Disk_Ptr take(qvdisklib_disk_handle handle);

 private:
  mutable std::mutex mutex_;
  bool initialised_ = false;
  Kit_Config config_;
  Platform_Scheme platform_scheme_;
  std::map<qvdisklib_connection, Connection_Ptr> connections_;
  std::map<qvdisklib_disk_handle, Disk_Ptr> disks_;
};

Kit_Runtime& kit_runtime();

}  // namespace trevik_sim

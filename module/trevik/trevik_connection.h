// One connection of the disk kit to the platform, made per disk by the worker that moves it.
#pragma once

#include <memory>
#include <string>

#include "qv_disk_lib.h"

namespace velmoraxvn {

// What a connection is made to. The caller fills `conn_params`; its strings point into
// strings the caller keeps alive until connect() returns (the kit copies what it keeps).
struct TREVIK_Connection_Context {
  bool read_only = true;
  std::string transport_mode = "nbd";
  std::string snapshot_id;  // empty: the machine's own disks (a restore)
  qvdisklib_connect_params conn_params{};
};

// Disconnects a kit connection; the kit's result is of no use to anyone at that point.
struct TREVIK_Connection_Deleter {
  void operator()(qvdisklib_connection connection) const;
};

class TREVIK_Connection {
 public:
  using QVDISKLIB_Connection_ptr =
      std::unique_ptr<qvdisklib_connection_param, TREVIK_Connection_Deleter>;

  // Connects through the kit: true and the connection kept (one held before is disconnected),
  // or false (logged) with the connection as it was.
  bool connect(const TREVIK_Connection_Context& ctx);

  // The kit's transport modes as it lists them; empty when it lists none.
  std::string transport_modes() const;

 private:
  friend class TREVIK_Handler;  // opens disks on conn_
  friend struct TREVIK_Probe;   // tests hand it kit handles without a platform

  QVDISKLIB_Connection_ptr conn_;
};

}  // namespace velmoraxvn

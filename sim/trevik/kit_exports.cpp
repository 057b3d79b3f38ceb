// The eleven functions of the kit's C interface. Each one first writes its call-log line and
// asks the fault switch, so that tests see every call and can make any of them fail, and
// only then checks the kit's state and does its work.

// The interface is declared with default visibility here only: everything else in the kit is
// hidden, and the version script keeps the export list to these names.
#pragma GCC visibility push(default)
#include "qv_disk_lib.h"
#pragma GCC visibility pop

#include "sim/trevik/call_log.h"
#include "sim/trevik/error_text.h"
#include "sim/trevik/fault_switch.h"
#include "sim/trevik/kit_operations.h"
#include "sim/trevik/kit_runtime.h"
#include "sim/trevik/read_delay.h"

using trevik_sim::Call_Line;
using trevik_sim::fault_switch;
using trevik_sim::kit_runtime;

namespace {

constexpr const char* TRANSPORT_MODES = "nbd,nbdssl";

// The fault of this call, if the plan has one; counts the call either way.
bool faulted(const char* function, QV_ERR& code) {
  return fault_switch().take(function, code);
}

void log_connect_call(const qvdisklib_connect_params* params, bool read_only,
                      const char* snapshot_id, const char* transport_mode) {
  Call_Line line("qvdisklib_connect");
  if (!params) {
    line.handle("params", nullptr);
  } else {
    line.text("vm_id", params->vm_id)
        .text("server", params->server_name)
        .number("port", params->port)
        .text("cert", params->cert)
        .number("cred_type", static_cast<uint64_t>(params->cred_type))
        .number("platform_type", static_cast<uint64_t>(params->platform_type));
    // The union member is only meaningful for the type it is set for.
    if (params->cred_type == QVDISKLIB_CRED_AK_SK)
      line.text("access_key", params->creds.ak_sk.access_key).secret("secret_key");
    else if (params->cred_type == QVDISKLIB_CRED_UID)
      line.text("user_name", params->creds.uid.user_name).secret("password");
  }
  line.flag("read_only", read_only).text("snapshot", snapshot_id).text("transport", transport_mode);
}

}  // namespace

extern "C" {

QV_ERR qvdisklib_init(const char* reserved, qvdisklib_log_func* log, const char* conf_path,
                      const char* lib_path) {
  Call_Line("qvdisklib_init")
      .text("reserved", reserved)
      .handle("log", reinterpret_cast<const void*>(log))
      .text("conf", conf_path)
      .text("lib", lib_path);
  QV_ERR code;
  if (faulted("qvdisklib_init", code))
    return code;
  return kit_runtime().init(log, conf_path, lib_path);
}

QV_ERR qvdisklib_exit(void) {
  Call_Line("qvdisklib_exit");
  QV_ERR code;
  if (faulted("qvdisklib_exit", code))
    return code;
  if (!kit_runtime().initialised())
    return QV_E_NOT_INITIALIZED;
  return trevik_sim::exit_kit();
}

QV_ERR qvdisklib_connect(const qvdisklib_connect_params* params, bool read_only,
                         const char* snapshot_id, const char* transport_mode,
                         qvdisklib_connection* out) {
  log_connect_call(params, read_only, snapshot_id, transport_mode);
  QV_ERR code;
  if (faulted("qvdisklib_connect", code)) {
    if (code == QV_SUCCESS && out)
      *out = nullptr;
    return code;
  }
  if (!kit_runtime().initialised())
    return QV_E_NOT_INITIALIZED;
  return trevik_sim::connect_platform(params, read_only, snapshot_id, transport_mode, out);
}

const char* qvdisklib_list_transport_modes(void) {
  Call_Line("qvdisklib_list_transport_modes");
  QV_ERR code;
  // A planned fault gives null: the text functions have no code to return.
  if (faulted("qvdisklib_list_transport_modes", code))
    return nullptr;
  return TRANSPORT_MODES;
}

QV_ERR qvdisklib_disconnect(qvdisklib_connection connection) {
  Call_Line("qvdisklib_disconnect").handle("connection", connection);
  QV_ERR code;
  if (faulted("qvdisklib_disconnect", code))
    return code;
  return trevik_sim::disconnect_platform(connection);
}

QV_ERR qvdisklib_open(qvdisklib_connection connection, const char* disk, uint32_t flags,
                      qvdisklib_disk_handle* out) {
  Call_Line("qvdisklib_open")
      .handle("connection", connection)
      .text("disk", disk)
      .number("flags", flags);
  QV_ERR code;
  if (faulted("qvdisklib_open", code)) {
    if (code == QV_SUCCESS && out)
      *out = nullptr;
    return code;
  }
  if (!kit_runtime().initialised())
    return QV_E_NOT_INITIALIZED;
  return trevik_sim::open_disk(connection, disk, flags, out);
}

QV_ERR qvdisklib_close(qvdisklib_disk_handle disk) {
  Call_Line("qvdisklib_close").handle("disk", disk);
  QV_ERR code;
  if (faulted("qvdisklib_close", code))
    return code;
  return trevik_sim::close_disk(disk);
}

#ifndef QVDISKLIB_WITHOUT_CLEANUP
QV_ERR qvdisklib_cleanup(qvdisklib_connect_params* params) {
  Call_Line("qvdisklib_cleanup").handle("params", params);
  QV_ERR code;
  if (faulted("qvdisklib_cleanup", code))
    return code;
  if (!kit_runtime().initialised())
    return QV_E_NOT_INITIALIZED;
  // The kit never fills a params struct of its own, so there is nothing to free.
  return QV_SUCCESS;
}
#endif

QV_ERR qvdisklib_read(qvdisklib_disk_handle disk, uint64_t start_sector, uint64_t sector_count,
                      uint8_t* buffer) {
  Call_Line("qvdisklib_read")
      .handle("disk", disk)
      .number("start", start_sector)
      .number("count", sector_count);
  QV_ERR code;
  if (faulted("qvdisklib_read", code))
    return code;
  trevik_sim::delay_read();
  if (!kit_runtime().initialised())
    return QV_E_NOT_INITIALIZED;
  return trevik_sim::read_disk(disk, start_sector, sector_count, buffer);
}

QV_ERR qvdisklib_write(qvdisklib_disk_handle disk, uint64_t start_sector, uint64_t sector_count,
                       const uint8_t* buffer) {
  Call_Line("qvdisklib_write")
      .handle("disk", disk)
      .number("start", start_sector)
      .number("count", sector_count);
  QV_ERR code;
  if (faulted("qvdisklib_write", code))
    return code;
  if (!kit_runtime().initialised())
    return QV_E_NOT_INITIALIZED;
  return trevik_sim::write_disk(disk, start_sector, sector_count, buffer);
}

const char* qvdisklib_get_error_text(QV_ERR result) {
  Call_Line("qvdisklib_get_error_text").number("result", result);
  QV_ERR code;
  if (faulted("qvdisklib_get_error_text", code))
    return nullptr;
  return trevik_sim::kit_error_text(result);
}

}  // extern "C"

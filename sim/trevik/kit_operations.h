// The work behind the exported functions, after the call log, the fault switch and the
// initialisation check have had their say.
#pragma once

#include "qv_disk_lib.h"

namespace trevik_sim {

QV_ERR connect_platform(const qvdisklib_connect_params* params, bool read_only,
                        const char* snapshot_id, const char* transport_mode,
                        qvdisklib_connection* out);
QV_ERR disconnect_platform(qvdisklib_connection connection);
// Closes every disk and connection still open, then leaves the kit not initialised.
QV_ERR exit_kit();
QV_ERR open_disk(qvdisklib_connection connection, const char* disk_id, uint32_t flags,
                 qvdisklib_disk_handle* out);
QV_ERR close_disk(qvdisklib_disk_handle disk);
QV_ERR read_disk(qvdisklib_disk_handle disk, uint64_t start_sector, uint64_t sector_count,
                 uint8_t* buffer);
QV_ERR write_disk(qvdisklib_disk_handle disk, uint64_t start_sector, uint64_t sector_count,
                  const uint8_t* buffer);

}  // namespace trevik_sim

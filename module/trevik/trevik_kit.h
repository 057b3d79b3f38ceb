// The loaded kit's functions as the module calls them.
//
// Each call goes through the function table the loader filled; before a kit is loaded (or
// after it was unloaded) a call returns QV_E_NOT_INITIALIZED, and the text functions a null
// text, instead of jumping through a null pointer.
#pragma once

#include <cstdint>
#include <string>

#include "qv_disk_lib.h"

namespace velmoraxvn::trevik_kit {

QV_ERR connect(const qvdisklib_connect_params* params, bool read_only, const char* snapshot_id,
               const char* transport_mode, qvdisklib_connection* out);
const char* list_transport_modes();
QV_ERR disconnect(qvdisklib_connection connection);
QV_ERR open(qvdisklib_connection connection, const char* disk, uint32_t flags,
            qvdisklib_disk_handle* out);
QV_ERR close(qvdisklib_disk_handle disk);
QV_ERR read(qvdisklib_disk_handle disk, uint64_t start_sector, uint64_t sector_count,
            uint8_t* buffer);
QV_ERR write(qvdisklib_disk_handle disk, uint64_t start_sector, uint64_t sector_count,
             const uint8_t* buffer);
const char* error_text(QV_ERR result);

}  // namespace velmoraxvn::trevik_kit

namespace velmoraxvn {

// The kit's text for `result`; empty when the kit gives none (or no kit is loaded).
std::string api_error_string(QV_ERR result);

}  // namespace velmoraxvn

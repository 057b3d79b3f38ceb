// The kit's text for a result code.
#pragma once

#include "qv_disk_lib.h"

namespace trevik_sim {

// A static text for every code of the kit's header, "success" for QV_SUCCESS and
// "unknown error" for anything else; never null.
const char* kit_error_text(QV_ERR result);

}  // namespace trevik_sim

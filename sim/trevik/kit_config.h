// The kit's configuration file, INI style:
//   [general]
//   log_level=<crit|error|warn|info|debug|trace>   (any case)
//   [nbd]
//   timeout=<seconds>
// Sections and keys are matched without regard to case; blank lines and lines starting with
// '#' or ';' are skipped; unknown sections and keys are ignored. A value that can't be used
// keeps the default and is reported in `warnings`: a job must not fail for a log level the
// kit doesn't know.
#pragma once

#include <string>
#include <vector>

#include "qv_disk_lib.h"

namespace trevik_sim {

struct Kit_Config {
  int log_level = QVDISKLIB_LOG_INFO;
  int nbd_timeout_s = 60;
};

// The level named `name` (any case), or 0 when there is none of that name.
int kit_log_level(const std::string& name);
const char* kit_log_level_name(int level);

// The settings of `text` over the defaults.
Kit_Config parse_kit_config(const std::string& text, std::vector<std::string>& warnings);

// Reads the file at `path`: QV_SUCCESS, QV_E_FILE_NOT_FOUND (no such file) or
// QV_E_FILE_NOT_ACCESS (not a readable regular file); `problem` says why.
QV_ERR read_kit_config(const char* path, Kit_Config& out, std::vector<std::string>& warnings,
                       std::string& problem);

}  // namespace trevik_sim

// The disk kit's configuration file: written once per job run, before any servant starts;
// every servant of the run finds it through TREVIK_CONF_PATH and the loader hands its path to
// the kit.
#pragma once

#include <string>

namespace velmoraxvn {

// The job's choice of kit log level (job option "trevik_log_level"; any integer may arrive).
enum class Log_Level : int { CRIT = 0, ERROR = 1, WARN = 2, INFO = 3, DEBUG = 4, TRACE = 5 };

// The values the file carries.
struct TREVIK_Params {
  int nbd_timeout = 60;  // seconds
  std::string log_level = "info";
};

// The level name the kit reads. Level 0 is written "CRIT" in capitals and level 1 as "info",
// which is what the kit's existing configurations hold; any unknown level is "info" too.
std::string log_level(Log_Level level);

// Writes the file at `path` (replacing one that exists): "[general]", "log_level=<name>",
// "[nbd]", "timeout=<seconds>", each line ended by a newline. False (logged) when `path` is
// null or empty or the file can't be opened; errors while writing are not reported (the kit
// falls back to its defaults for what it can't read).
bool prepare_trevik_params(const char* path, const TREVIK_Params& params);

}  // namespace velmoraxvn

// The kit's only log output: the callback its user handed to qvdisklib_init. Lines above the
// configured level never reach it. Any thread of the kit may log, so the callback and the
// level are read without a lock.
#pragma once

#include <atomic>

#include "qv_disk_lib.h"

namespace trevik_sim {

class Kit_Log {
 public:
  // From here on lines up to `max_level` go to `sink` (null: nowhere).
  void attach(qvdisklib_log_func* sink, int max_level);
  void detach() { attach(nullptr, QVDISKLIB_LOG_INFO); }
  bool enabled(int level) const;
  // printf-style: the callback gets the format and its arguments, and formats them itself.
  void write(int level, const char* format, ...) const __attribute__((format(printf, 3, 4)));

 private:
  std::atomic<qvdisklib_log_func*> sink_{nullptr};
  std::atomic<int> max_level_{QVDISKLIB_LOG_INFO};
};

// The process-wide log of the kit.
Kit_Log& kit_log();

}  // namespace trevik_sim

// Short forms for the kit's lines.
#define KIT_LOG(level, ...) ::trevik_sim::kit_log().write(level, __VA_ARGS__)
#define KIT_ERROR(...) KIT_LOG(QVDISKLIB_LOG_ERROR, __VA_ARGS__)
#define KIT_WARN(...) KIT_LOG(QVDISKLIB_LOG_WARN, __VA_ARGS__)
#define KIT_INFO(...) KIT_LOG(QVDISKLIB_LOG_INFO, __VA_ARGS__)
#define KIT_DEBUG(...) KIT_LOG(QVDISKLIB_LOG_DEBUG, __VA_ARGS__)
#define KIT_TRACE(...) KIT_LOG(QVDISKLIB_LOG_TRACE, __VA_ARGS__)

/*
 * Passes log lines to the user's callback when one is set and the level allows it, using atomics
 * in place of a lock.
 */
#include "sim/trevik/kit_log.h"

#include <cstdarg>

namespace trevik_sim {

void Kit_Log::attach(qvdisklib_log_func* sink, int max_level) {
  // The level goes first: a thread that sees the new sink then also sees its level.
  max_level_.store(max_level, std::memory_order_relaxed);
  sink_.store(sink, std::memory_order_release);
}

bool Kit_Log::enabled(int level) const {
  return sink_.load(std::memory_order_acquire) != nullptr &&
         level <= max_level_.load(std::memory_order_relaxed);
}

void Kit_Log::write(int level, const char* format, ...) const {
  // Loaded once, so a detach after the test can't turn the call below into one through null.
  qvdisklib_log_func* sink = sink_.load(std::memory_order_acquire);
  if (!sink || level > max_level_.load(std::memory_order_relaxed))
    return;
  va_list args;
  va_start(args, format);
  sink(level, format, args);
  va_end(args);
}

Kit_Log& kit_log() {
  static Kit_Log log;
  return log;
}

}  // namespace trevik_sim

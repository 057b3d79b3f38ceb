#include "module/trevik/trevik_log_bridge.h"

#include <ace/Log_Msg.h>

#include "module/vorx/snprintf.h"
#include "qv_disk_lib.h"

namespace velmoraxvn {
namespace {

// The module priority of a kit level; false for a level the kit does not define.
bool kit_priority(int level, ACE_Log_Priority& priority) {
  switch (level) {
    case QVDISKLIB_LOG_CRIT:
    case QVDISKLIB_LOG_ERROR:
      priority = LM_ERROR;
      return true;
    case QVDISKLIB_LOG_WARN:
      priority = LM_WARNING;
      return true;
    case QVDISKLIB_LOG_INFO:
    case QVDISKLIB_LOG_DEBUG:
    case QVDISKLIB_LOG_TRACE:
      priority = LM_INFO;
      return true;
    default:
      return false;
  }
}

}  // namespace

void log_func(int level, const char* format, va_list args) {
  ACE_Log_Priority priority;
  if (!kit_priority(level, priority) || format == nullptr)
    return;
  // Most kit lines fit inline; a longer one moves to the heap and still arrives whole.
  snprintf_t<1024> text;
  text.vset(format, args);
  ACE_DEBUG((priority, "TREVIK|%s\n", text.c_str()));
}

}  // namespace velmoraxvn

// The log callback handed to the disk kit: every kit message goes into the module's log as
// "TREVIK|<text>". The kit calls it from any of its threads, so it uses nothing but ACE's
// per-thread log and a buffer of its own.
#pragma once

#include <cstdarg>

namespace velmoraxvn {

// Kit levels 1 and 2 are logged at LM_ERROR, 3 at LM_WARNING, 4 to 6 at LM_INFO; any other
// level is dropped. The kit's text is formatted here and reaches the log only as an argument,
// never as a format.
void log_func(int level, const char* format, va_list args);

}  // namespace velmoraxvn

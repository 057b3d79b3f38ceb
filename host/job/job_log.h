// The job's log: records handed to it (script output, servant lines) go to the process log.
#pragma once

#include <ace/Log_Msg_Callback.h>
#include <ace/Log_Priority.h>

#include "host/host_api.h"

class PELLAR_HOST_API Job_Log_Callback : public ACE_Log_Msg_Callback {
 public:
  ~Job_Log_Callback() override;
  void log(ACE_Log_Record& record) override;
};

// Hands one line to `cb` as a log record of `priority` (the line gets a newline if it has
// none); without a callback the line goes to the process log directly.
PELLAR_HOST_API void log_line_to(ACE_Log_Msg_Callback* cb, ACE_Log_Priority priority,
                                 const char* line);

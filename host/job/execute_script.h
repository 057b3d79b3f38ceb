// Runs a job's action text (pre-action, post-action, precondition) with /bin/sh -c.
#pragma once

#include <memory>
#include <string>

#include <ace/Log_Msg_Callback.h>

#include "host/host_api.h"

// A non-empty `text` runs under "/bin/sh -c" with its standard output and error, line by
// line, in `log_cb` (the process log when null); true when it exits with status 0. An empty
// text succeeds at once. `background` true starts the script and returns without waiting
// (true when it was started).
PELLAR_HOST_API bool execute_script(const std::string& text, bool background,
                                    std::shared_ptr<ACE_Log_Msg_Callback> log_cb);

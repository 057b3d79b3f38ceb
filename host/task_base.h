// Types shared by the host and the module: the task result codes that servants answer and
// the host's servant scheduler consumes, and the states of a pool task.
#pragma once

#include <cstdint>

#include "host/host_api.h"

class PELLAR_HOST_API Task_Base {
 public:
  // What a task (a disk transfer, a servant's whole machine) reports. Servants answer it as
  // the integer "code"; peers rely on these numbers.
  enum Error : int32_t {
    CODE_SUCCESS = 0,
    CODE_FAILED = 1,        // do not retry
    CODE_FAILED_RETRY = 2,  // may run again
  };

  enum State : int32_t {
    STATE_INIT = 0,
    STATE_ENQUEUED = 1,
    STATE_DEQUEUED = 2,
    STATE_SUCCESS = 3,
    STATE_FAILED = 4,
    STATE_RUNNING = 5,
  };

  virtual ~Task_Base();
};

// The job framework's enumerations.
#pragma once

#include <cstdint>
#include <string>

#include "host/host_api.h"

enum Job_State : int32_t {
  JOB_STATE_NONE = 0,
  JOB_STATE_IDLE = 1,
  JOB_STATE_QUEUED = 2,
  JOB_STATE_RUNNING = 3,
  JOB_STATE_PAUSING = 4,
  JOB_STATE_PAUSED = 5,
  JOB_STATE_COMPLETING = 6,
  JOB_STATE_COMPLETED = 7,
  JOB_STATE_CANCELING = 8,
  JOB_STATE_CANCELED = 9,
  JOB_STATE_ERROR = 10,
  JOB_STATE_SKIPPED = 17,
  JOB_STATE_ABORTING = 20,
  JOB_STATE_SWITCHING = 23,
};

// The lower-case name of a state ("running", "canceled", ...), "unknown" for other values.
PELLAR_HOST_API const char* job_state_name(int state);

enum Job_Definition_Type : int32_t {
  JOB_DEFINITION_NONE = 0,
  JOB_DEFINITION_BACKUP = 1,
  JOB_DEFINITION_RESTORE = 2,
  JOB_DEFINITION_STANDBY = 3,
  JOB_DEFINITION_STORAGE = 4,
};

enum Job_Definition_Subtype : int32_t {
  JOB_DEFINITION_SUBTYPE_NONE = 0,
  JOB_DEFINITION_SUBTYPE_FULL = 1,
  JOB_DEFINITION_SUBTYPE_INCREMENTAL = 2,
  JOB_DEFINITION_SUBTYPE_CUMULATIVE = 3,
  JOB_DEFINITION_SUBTYPE_DISK = 23,
  JOB_DEFINITION_SUBTYPE_VM = 24,
};

// "full", "incremental", "cumulative", "disk", "vm"; the empty text for other values.
PELLAR_HOST_API std::string job_def_subtype_to_string(int subtype);

// The reverse; an unknown text gives 0 (JOB_DEFINITION_SUBTYPE_NONE).
PELLAR_HOST_API Job_Definition_Subtype job_def_subtype_from_string(const std::string& text);

/*
 * Defines the path prefix that `Job_Activity_Handle` gets through its path configuration argument.
 */
#include "host/job/job_activity.h"

const char* const Job_Activity_Path_Conf::prefix = "/var/opt/tovrane/pellar3/$COMPONENT/act/job";

/*
 * Translates job states and subtypes to text, and subtypes back, by searching two constant tables
 * from the top. The subtype table serves both directions, so one new row is enough for writing and
 * reading.
 */
#include "host/job/job_types.h"

#include <iterator>
#include <utility>

namespace {

const std::pair<Job_Definition_Subtype, const char*> subtype_names[] = {
    {JOB_DEFINITION_SUBTYPE_FULL, "full"},
    {JOB_DEFINITION_SUBTYPE_INCREMENTAL, "incremental"},
    {JOB_DEFINITION_SUBTYPE_CUMULATIVE, "cumulative"},
    {JOB_DEFINITION_SUBTYPE_DISK, "disk"},
    {JOB_DEFINITION_SUBTYPE_VM, "vm"},
};

// The values have gaps (10 is followed by 17), so each name is paired with its value instead of
// being found by index.
const std::pair<Job_State, const char*> state_names[] = {
    {JOB_STATE_NONE, "none"},
    {JOB_STATE_IDLE, "idle"},
    {JOB_STATE_QUEUED, "queued"},
    {JOB_STATE_RUNNING, "running"},
    {JOB_STATE_PAUSING, "pausing"},
    {JOB_STATE_PAUSED, "paused"},
    {JOB_STATE_COMPLETING, "completing"},
    {JOB_STATE_COMPLETED, "completed"},
    {JOB_STATE_CANCELING, "canceling"},
    {JOB_STATE_CANCELED, "canceled"},
    {JOB_STATE_ERROR, "error"},
    {JOB_STATE_SKIPPED, "skipped"},
    {JOB_STATE_ABORTING, "aborting"},
    {JOB_STATE_SWITCHING, "switching"},
};

}  // namespace

const char* job_state_name(int state) {
  for (const auto& [value, name] : state_names)
    if (value == state)
      return name;
  return "unknown";
}

std::string job_def_subtype_to_string(int subtype) {
  for (const auto& [value, name] : subtype_names)
    if (value == subtype)
      return name;
  return {};
}

Job_Definition_Subtype job_def_subtype_from_string(const std::string& text) {
  // The match is exact and case-sensitive: "Full" is unknown, "full" gives 1.
  for (const auto& [value, name] : subtype_names)
    if (text == name)
      return value;
  return JOB_DEFINITION_SUBTYPE_NONE;
}

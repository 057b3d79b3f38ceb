// One machine's progress as the job publishes it through its event handler.
//
// The job's progress reporter fills these from the per-machine record files that the servants
// write; the states are also the values of those files' "state" word, so their numbers and
// width are fixed for peers in other processes.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

struct VM_Job_Progress {
  enum VM_State : int32_t {
    STATE_PENDING = 0,
    STATE_RUNNING = 1,
    STATE_COMPLETED = 2,
    STATE_FAILED = 3,
    STATE_SKIPPED = 4,
  };

  std::string uuid;  // the machine's platform id
  std::string name;
  std::string status;  // free text for the console; the module leaves it empty
  std::string title;   // likewise
  uint64_t total_bytes = 0;
  uint64_t processed_bytes = 0;
  int virtual_disk_count = 0;
  int processed_virtual_disk_count = 0;
  time_t start_time = 0;  // seconds since the epoch
  time_t end_time = 0;    // 0 while the machine is not finished
  VM_State state = STATE_PENDING;

  bool operator==(const VM_Job_Progress&) const = default;
};

// The machines of one job run, in the order they were registered.
using VM_Job_Progresses = std::vector<VM_Job_Progress>;

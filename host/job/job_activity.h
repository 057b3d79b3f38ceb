// The job's activity record: one 4096-byte memory-mapped file per job definition, shared
// by the job process and its servant processes (who read the state to see a stop request).
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/agent/mem_map_handle.h"
#include "host/host_api.h"
#include "host/job/job_types.h"

struct Job_Activity {
  unsigned char id[16];   // the job definition's id
  unsigned char uid[16];  // the definition's uid of the current run
  Job_State state;
  int32_t reserved;
  int64_t start_time;         // seconds since the epoch
  int64_t last_run_time;      // seconds since the epoch
  uint64_t size;              // bytes read from the sources
  uint64_t set_size;          // bytes of the backup sets
  uint64_t set_storage_size;  // bytes stored in the pool
};

// Peers in other processes map the same bytes: keep the layout fixed.
static_assert(offsetof(Job_Activity, uid) == 16);
static_assert(offsetof(Job_Activity, state) == 32);
static_assert(offsetof(Job_Activity, start_time) == 40);
static_assert(offsetof(Job_Activity, last_run_time) == 48);
static_assert(offsetof(Job_Activity, size) == 56);
static_assert(offsetof(Job_Activity, set_size) == 64);
static_assert(offsetof(Job_Activity, set_storage_size) == 72);

struct PELLAR_HOST_API Job_Activity_Path_Conf {
  static const char* const prefix;  // "/var/opt/tovrane/pellar3/$COMPONENT/act/job"
};

using Job_Activity_Handle = Mem_Map_Handle<Job_Activity, Job_Activity_Path_Conf, 4096>;

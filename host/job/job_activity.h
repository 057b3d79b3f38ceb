// The job's activity record: one 4096-byte memory-mapped file per job definition, shared
// by the job process and its servant processes (who read the state to see a stop request).
//
// There is no lock between the processes, nor between the job thread and the host threads
// that hand it control requests: every scalar field is one naturally aligned word, read and
// written through load/store with relaxed atomic operations, so a reader sees each field
// before or after a write, never torn. The two ids are written before anyone reads them (the
// definition id when the record is opened, the run's uid before the run's work starts).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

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

  // Relaxed atomic access to one scalar field, e.g. load(&Job_Activity::state).
  template <typename T>
  T load(T Job_Activity::*field) const {
    // atomic_ref takes no const object (before C++26); a lock-free load writes nothing.
    return std::atomic_ref<T>(const_cast<T&>(this->*field)).load(std::memory_order_relaxed);
  }
  template <typename T>
  void store(T Job_Activity::*field, std::type_identity_t<T> value) {
    std::atomic_ref<T>(this->*field).store(value, std::memory_order_relaxed);
  }
};

// Peers in other processes map the same bytes: keep the layout fixed.
static_assert(std::is_standard_layout_v<Job_Activity>);
static_assert(std::is_trivially_copyable_v<Job_Activity>);
static_assert(sizeof(Job_State) == 4);
static_assert(offsetof(Job_Activity, id) == 0);
static_assert(offsetof(Job_Activity, uid) == 16);
static_assert(offsetof(Job_Activity, state) == 32);
static_assert(offsetof(Job_Activity, start_time) == 40);
static_assert(offsetof(Job_Activity, last_run_time) == 48);
static_assert(offsetof(Job_Activity, size) == 56);
static_assert(offsetof(Job_Activity, set_size) == 64);
static_assert(offsetof(Job_Activity, set_storage_size) == 72);
static_assert(sizeof(Job_Activity) == 80);

// Each scalar field can be shared through atomic_ref (see shareable_field).
static_assert(shareable_field<Job_Activity, Job_State>(offsetof(Job_Activity, state)));
static_assert(shareable_field<Job_Activity, int64_t>(offsetof(Job_Activity, start_time)));
static_assert(shareable_field<Job_Activity, int64_t>(offsetof(Job_Activity, last_run_time)));
static_assert(shareable_field<Job_Activity, uint64_t>(offsetof(Job_Activity, size)));
static_assert(shareable_field<Job_Activity, uint64_t>(offsetof(Job_Activity, set_size)));
static_assert(shareable_field<Job_Activity, uint64_t>(offsetof(Job_Activity, set_storage_size)));

struct PELLAR_HOST_API Job_Activity_Path_Conf {
  static const char* const prefix;  // "/var/opt/tovrane/pellar3/$COMPONENT/act/job"
};

using Job_Activity_Handle = Mem_Map_Handle<Job_Activity, Job_Activity_Path_Conf, 4096>;

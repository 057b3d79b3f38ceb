// A machine's progress while a job runs, shared by the job process and the machine's servant.
//
// The record sits at the start of a 4096-byte file per job definition and machine (the rest
// of the file is unused). The job creates and clears it before any servant starts and reads
// it at every report; the servant resets it when its request starts and writes its progress
// into it. There is no lock between the two processes: every field is one naturally aligned
// word, read and written with relaxed atomic operations, so a reader sees each field either
// before or after a write, never torn. A report may still see one field updated and another
// not yet; the next report corrects it.
#pragma once

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "host/agent/mem_map_handle.h"
#include "host/job/vm_job_progress.h"

namespace velmoraxvn {

struct VM_Progress_Info {
  uint64_t total_bytes;                  // bytes the servant will move for this machine
  uint64_t processed_bytes;              // bytes moved so far
  int32_t virtual_disk_count;            // disks the servant will move
  int32_t processed_virtual_disk_count;  // disks finished so far
  int64_t start_time;                    // seconds since the epoch: the servant took the request
  int64_t end_time;                      // seconds since the epoch: the servant finished; 0 before
  VM_Job_Progress::VM_State state;

  // Zeroes the seven fields (bytes 0 to 43): counters and times 0, state STATE_PENDING. The
  // padding after the state and the rest of the file are left as they are.
  void clear();

  // Relaxed atomic access to one field, e.g. load(&VM_Progress_Info::state). Another process
  // writes the same bytes at any time; a plain access would be a data race.
  template <typename T>
  T load(T VM_Progress_Info::*field) const {
    // atomic_ref takes no const object (before C++26); a lock-free load writes nothing.
    return std::atomic_ref<T>(const_cast<T&>(this->*field)).load(std::memory_order_relaxed);
  }
  template <typename T>
  void store(T VM_Progress_Info::*field, std::type_identity_t<T> value) {
    std::atomic_ref<T>(this->*field).store(value, std::memory_order_relaxed);
  }
  // Adds `delta` and gives the previous value. The servant's disk workers add under the
  // servant's own lock; the atomic add keeps the job's concurrent read untorn.
  template <std::integral T>
  T add(T VM_Progress_Info::*field, std::type_identity_t<T> delta) {
    return std::atomic_ref<T>(this->*field).fetch_add(delta, std::memory_order_relaxed);
  }
};

// Peers in other processes map the same bytes: keep the layout fixed.
static_assert(std::is_standard_layout_v<VM_Progress_Info>);
static_assert(std::is_trivially_copyable_v<VM_Progress_Info>);
static_assert(sizeof(VM_Job_Progress::VM_State) == 4);
static_assert(offsetof(VM_Progress_Info, total_bytes) == 0);
static_assert(offsetof(VM_Progress_Info, processed_bytes) == 8);
static_assert(offsetof(VM_Progress_Info, virtual_disk_count) == 16);
static_assert(offsetof(VM_Progress_Info, processed_virtual_disk_count) == 20);
static_assert(offsetof(VM_Progress_Info, start_time) == 24);
static_assert(offsetof(VM_Progress_Info, end_time) == 32);
static_assert(offsetof(VM_Progress_Info, state) == 40);
static_assert(sizeof(VM_Progress_Info) == 48);

// Each field can be shared through atomic_ref (see shareable_field).
static_assert(shareable_field<VM_Progress_Info, uint64_t>(offsetof(VM_Progress_Info, total_bytes)));
static_assert(shareable_field<VM_Progress_Info, uint64_t>(offsetof(VM_Progress_Info,
                                                                   processed_bytes)));
static_assert(shareable_field<VM_Progress_Info, int32_t>(offsetof(VM_Progress_Info,
                                                                  virtual_disk_count)));
static_assert(shareable_field<VM_Progress_Info, int32_t>(offsetof(VM_Progress_Info,
                                                                  processed_virtual_disk_count)));
static_assert(shareable_field<VM_Progress_Info, int64_t>(offsetof(VM_Progress_Info, start_time)));
static_assert(shareable_field<VM_Progress_Info, int64_t>(offsetof(VM_Progress_Info, end_time)));
static_assert(shareable_field<VM_Progress_Info, VM_Job_Progress::VM_State>(
    offsetof(VM_Progress_Info, state)));

struct Progress_Info_Path_Conf {
  static const char* const prefix;  // "/var/opt/tovrane/pellar3/$COMPONENT/act/velmoraxvn"
};

// Opened by (job definition id, machine id): the job with create, the servant without.
using VM_Progress_Info_Handle = Mem_Map_Handle<VM_Progress_Info, Progress_Info_Path_Conf, 4096>;

}  // namespace velmoraxvn

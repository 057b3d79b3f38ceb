// What the backup and the restore executor share: the sums of the servants' results, the
// count of machines that succeeded, and the cancellation test.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/job/job_event_handler.h"
#include "module/job/job_executor.h"

namespace velmoraxvn {

template <typename Source, typename Options, typename Evt_Handler>
class Executor_Base : public Job_Executor_T<Source, Options, Evt_Handler> {
 public:
  using Job_Executor_T<Source, Options, Evt_Handler>::Job_Executor_T;
  virtual ~Executor_Base() = default;

  // Called on the job thread and, as the servant scheduler's stop callback, on its threads;
  // the state lives in the shared activity record, written by the framework.
  bool is_canceled() const {
    switch (this->act_.load(&Job_Activity::state)) {
      case JOB_STATE_CANCELING:
      case JOB_STATE_CANCELED:
      case JOB_STATE_ABORTING:
        return true;
      default:
        return false;
    }
  }

 protected:
  std::atomic<uint64_t> storage_size_{0};
  std::atomic<uint64_t> source_size_{0};
  std::atomic<uint64_t> set_size_{0};
  std::atomic<int> succeeded_vm_{0};
};

}  // namespace velmoraxvn

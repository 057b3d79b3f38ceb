// How a servant's runner is told to end the servant's process: the scheduler raises it for
// every servant still running once a stopped job's clean-up grace has passed. The servant
// itself never sees it (it learns of the stop from the job's activity record); only the
// runner does, and ends the process.
#pragma once

#include <atomic>

#include "host/host_api.h"
#include "host/base/unique_fd.h"

class PELLAR_HOST_API Servant_End_Signal {
 public:
  Servant_End_Signal();
  Servant_End_Signal(const Servant_End_Signal&) = delete;
  Servant_End_Signal& operator=(const Servant_End_Signal&) = delete;

  // Raises the signal; it stays raised.
  void request();
  bool requested() const { return requested_.load(); }
  // Readable once raised, for poll(); -1 when no descriptor could be made (then the runner
  // asks requested() at a short pace).
  int fd() const { return fd_.get(); }

 private:
  std::atomic<bool> requested_{false};
  Unique_Fd fd_;
};

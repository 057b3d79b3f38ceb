// The servant side of the log: every ACE log record of the starter process, from any thread
// (the module's workers and the disk kit's threads were not spawned by ACE), goes to stderr
// as one servant log line (host/servant/servant_log_line.h), where the host that started
// the servant reads it. ACE's message callback is per thread; its custom back end and the
// flags that choose it are process-wide.
#pragma once

#include <ace/Log_Msg_Backend.h>
#include <ace/Log_Record.h>

#include <mutex>

class Starter_Log : public ACE_Log_Msg_Backend {
 public:
  // Installed for the lifetime of the object; the old back end and flags come back after.
  Starter_Log();
  ~Starter_Log() override;
  Starter_Log(const Starter_Log&) = delete;
  Starter_Log& operator=(const Starter_Log&) = delete;

  int open(const ACE_TCHAR*) override { return 0; }
  int reset() override { return 0; }
  int close() override { return 0; }
  ssize_t log(ACE_Log_Record& record) override;

 private:
  // One write per line, and lines of different threads never interleave.
  std::mutex mutex_;
  ACE_Log_Msg_Backend* old_backend_ = nullptr;
  unsigned long old_flags_ = 0;
};

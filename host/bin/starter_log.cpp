/*
 * Installs itself as ACE's custom back end, writes each record to stderr as a formatted line, and
 * restores the former back end and flags on destruction.
 */
#include "host/bin/starter_log.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include <ace/Log_Msg.h>

#include "host/servant/servant_log_line.h"

Starter_Log::Starter_Log() {
  old_backend_ = ACE_Log_Msg::msg_backend(this);
  ACE_Log_Msg* log = ACE_Log_Msg::instance();
  old_flags_ = log->flags();
  log->set_flags(ACE_Log_Msg::CUSTOM);
  // With STDERR still set, ACE would also print each record there itself.
  log->clr_flags(ACE_Log_Msg::STDERR);
}

Starter_Log::~Starter_Log() {
  ACE_Log_Msg* log = ACE_Log_Msg::instance();
  // set_flags() only adds bits, so CUSTOM has to be cleared first; it comes back if old_flags_ had
  // it.
  log->clr_flags(ACE_Log_Msg::CUSTOM);
  log->set_flags(old_flags_);
  ACE_Log_Msg::msg_backend(old_backend_);
}

ssize_t Starter_Log::log(ACE_Log_Record& record) {
  const std::string line =
      format_servant_log_line(static_cast<ACE_Log_Priority>(record.type()), record.msg_data());
  std::lock_guard<std::mutex> lock(mutex_);
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return -1;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

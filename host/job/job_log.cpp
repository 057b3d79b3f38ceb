/*
 * Sends log records on to the ACE process log, from a callback object or from a plain line of
 * text.
 */
#include "host/job/job_log.h"

#include <string>

#include <ace/Log_Msg.h>
#include <ace/Log_Record.h>
#include <ace/OS_NS_sys_time.h>
#include <ace/OS_NS_unistd.h>

namespace {
// A callback installed as the process log's own would hand each record back to itself.
thread_local bool in_job_log = false;
}  // namespace

Job_Log_Callback::~Job_Log_Callback() = default;

void Job_Log_Callback::log(ACE_Log_Record& record) {
  // A record coming back on the same thread is dropped here, which ends the loop; other threads
  // have their own flag.
  if (in_job_log)
    return;
  in_job_log = true;
  ACE_Log_Msg::instance()->log(record, 0);
  in_job_log = false;
}

void log_line_to(ACE_Log_Msg_Callback* cb, ACE_Log_Priority priority, const char* line) {
  std::string text = line;
  if (text.empty() || text.back() != '\n')
    text += '\n';
  if (!cb) {
    // Passed as an argument, so a percent sign in the line prints as it stands.
    ACE_DEBUG((priority, "%s", text.c_str()));
    return;
  }
  ACE_Log_Record record(priority, ACE_OS::gettimeofday(), ACE_OS::getpid());
  record.msg_data(text.c_str());
  cb->log(record);
}

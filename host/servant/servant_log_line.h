// How a servant's log records cross its stderr: one record a line,
//
//   PRIORITY|TEXT
//
// PRIORITY is ACE's name of the record's priority ("LM_ERROR", "LM_INFO", ...). TEXT is the
// record's text without its final newline, with "\" written as "\\" and every other newline
// as "\n", so that a record of several lines still takes one line and reads back unchanged.
// A line without a known PRIORITY (something the child wrote to stderr by itself) is taken
// whole, as text at LM_INFO.
#pragma once

#include <ace/Log_Priority.h>

#include <string>
#include <string_view>

#include "host/host_api.h"

// The line for one record, ending in "\n".
PELLAR_HOST_API std::string format_servant_log_line(ACE_Log_Priority priority,
                                                    std::string_view text);

struct Servant_Log_Line {
  ACE_Log_Priority priority = LM_INFO;
  std::string text;  // without a final newline
};

// The record one line (without its "\n") stands for.
PELLAR_HOST_API Servant_Log_Line parse_servant_log_line(std::string_view line);

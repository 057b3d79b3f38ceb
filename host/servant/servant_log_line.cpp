/*
 * Turns a log record into one line and back; the parser undoes the formatter's escapes, while
 * newlines at the end of the text are dropped.
 */
#include "host/servant/servant_log_line.h"

#include <ace/Log_Record.h>

namespace {

bool priority_from_name(std::string_view name, ACE_Log_Priority& out) {
  // ACE priorities are single bits, so doubling steps through them.
  for (unsigned p = LM_SHUTDOWN; p <= LM_MAX; p <<= 1) {
    const auto priority = static_cast<ACE_Log_Priority>(p);
    if (name == ACE_Log_Record::priority_name(priority)) {
      out = priority;
      return true;
    }
  }
  return false;
}

}  // namespace

std::string format_servant_log_line(ACE_Log_Priority priority, std::string_view text) {
  while (!text.empty() && text.back() == '\n')
    text.remove_suffix(1);
  std::string line = ACE_Log_Record::priority_name(priority);
  line += '|';
  for (char c : text) {
    // Without this, a backslash followed by n in the text would read back as a newline.
    if (c == '\\')
      line += "\\\\";
    else if (c == '\n')
      line += "\\n";
    else
      line += c;
  }
  line += '\n';
  return line;
}

Servant_Log_Line parse_servant_log_line(std::string_view line) {
  Servant_Log_Line out;
  const size_t bar = line.find('|');
  if (bar == std::string_view::npos || !priority_from_name(line.substr(0, bar), out.priority)) {
    out.priority = LM_INFO;
    out.text = line;
    return out;
  }
  const std::string_view text = line.substr(bar + 1);
  for (size_t i = 0; i < text.size(); ++i) {
    // Only the two escapes the formatter writes are decoded; a backslash before another character,
    // or at the very end, stays as it is.
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == 'n')) {
      out.text += text[i + 1] == 'n' ? '\n' : '\\';
      ++i;
    } else {
      out.text += text[i];
    }
  }
  return out;
}

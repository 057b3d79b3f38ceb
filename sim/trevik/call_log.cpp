/*
 * Builds one log line over the life of a Call_Line: the constructor opens it, the chained steps
 * add arguments, and the destructor closes and appends it. An empty `path_` is the off switch that
 * the steps and the destructor test, so nothing is formatted when logging is off.
 */
#include "sim/trevik/call_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "host/base/unique_fd.h"

namespace trevik_sim {

namespace {

constexpr const char* CALL_LOG_VARIABLE = "QVDISKLIB_SIM_CALL_LOG";

}  // namespace

std::string call_log_quoted(const char* value) {
  if (!value)
    return "NULL";
  std::string out = "\"";
  for (const char* p = value; *p; ++p) {
    // Where char is signed, a UTF-8 byte such as 0xc3 would be negative and pass the c < 0x20 test
    // below; unsigned, it is copied unchanged.
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += *p;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      char hex[8];
      // Byte 0x01 becomes the four characters \x01, which fit in `hex` with the closing NUL.
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += *p;
    }
  }
  return out + "\"";
}

Call_Line::Call_Line(const char* function) {
  const char* path = std::getenv(CALL_LOG_VARIABLE);
  if (!path || !*path)
    return;
  path_ = path;
  line_ = function;
  line_ += '(';
}

Call_Line::~Call_Line() {
  if (path_.empty())
    return;
  line_ += ")\n";
  const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  // The line is dropped silently, so a log that can't be opened doesn't disturb the logged call.
  if (fd < 0)
    return;
  Unique_Fd guard(fd);
  // One write: with O_APPEND the line lands whole at the end even when threads race.
  const ssize_t written = ::write(fd, line_.data(), line_.size());
  (void)written;
}

void Call_Line::name(const char* name) {
  // The separator goes before each argument but the first, so a call without arguments ends as
  // "name()".
  if (!first_)
    line_ += ", ";
  first_ = false;
  line_ += name;
  line_ += '=';
}

Call_Line& Call_Line::text(const char* name, const char* value) {
  if (!path_.empty()) {
    this->name(name);
    line_ += call_log_quoted(value);
  }
  return *this;
}

Call_Line& Call_Line::handle(const char* name, const void* value) {
  if (!path_.empty()) {
    this->name(name);
    // Only whether the pointer is null is logged, not its address, which would differ between
    // runs.
    line_ += value ? "set" : "NULL";
  }
  return *this;
}

Call_Line& Call_Line::number(const char* name, uint64_t value) {
  if (!path_.empty()) {
    this->name(name);
    line_ += std::to_string(value);
  }
  return *this;
}

Call_Line& Call_Line::flag(const char* name, bool value) {
  if (!path_.empty()) {
    this->name(name);
    line_ += value ? "true" : "false";
  }
  return *this;
}

// Takes no value, so the caller has nothing to pass that could reach the log.
Call_Line& Call_Line::secret(const char* name) {
  if (!path_.empty()) {
    this->name(name);
    line_ += "***";
  }
  return *this;
}

}  // namespace trevik_sim

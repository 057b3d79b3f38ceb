// The test knob QVDISKLIB_SIM_CALL_LOG: when it names a file, every kit call appends one line
// there, its name and arguments, e.g.
//   qvdisklib_open(connection=set, disk="disk-1", flags=1)
// Texts are quoted (", \ and control characters escaped, so a PEM certificate stays on one
// line), null pointers are NULL, other handles "set", secrets "***". The file is opened with
// O_APPEND and each line is one write(), so lines of different threads never interleave.
#pragma once

#include <cstdint>
#include <string>

namespace trevik_sim {

class Call_Line {
 public:
  // Reads the variable now; without it every step below does nothing.
  explicit Call_Line(const char* function);
  ~Call_Line();  // appends the line
  Call_Line(const Call_Line&) = delete;
  Call_Line& operator=(const Call_Line&) = delete;

  Call_Line& text(const char* name, const char* value);
  Call_Line& handle(const char* name, const void* value);
  Call_Line& number(const char* name, uint64_t value);
  Call_Line& flag(const char* name, bool value);
  Call_Line& secret(const char* name);

 private:
  void name(const char* name);

  std::string path_;
  std::string line_;
  bool first_ = true;
};

// `value` as the call log quotes it.
std::string call_log_quoted(const char* value);

}  // namespace trevik_sim

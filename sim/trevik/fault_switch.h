// The test knob QVDISKLIB_SIM_FAULT="function:n:code[,function:n:code...]": the n-th call
// (1-based) of that function returns `code` at once, without doing its work. The function is
// named in full ("qvdisklib_open") or without the prefix ("open"). Calls are counted per
// function from the moment the variable's current text was first seen, so a test that sets
// another plan starts counting afresh. Malformed entries are skipped. One name is not a
// function: "nbd_read" counts the NBD read requests the kit sends (any disk), and the planned
// one fails once it has completed, as if the server had refused it (whatever the code).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "qv_disk_lib.h"

namespace trevik_sim {

struct Planned_Fault {
  std::string function;  // in full
  uint64_t call = 0;
  QV_ERR code = QV_SUCCESS;
};

// The entries of a plan text; malformed ones are left out.
std::vector<Planned_Fault> parse_fault_plan(const std::string& text);

class Fault_Switch {
 public:
  // Counts this call of `function`; true with the code when the plan makes it fail.
  bool take(const char* function, QV_ERR& code);

 private:
  std::mutex mutex_;
  // True while no plan is set and none was since the counts last restarted: every disk read
  // and write asks the switch, and without a plan it must not take the lock.
  std::atomic<bool> idle_{true};
  std::string plan_text_;
  std::vector<Planned_Fault> plan_;
  std::map<std::string, uint64_t> calls_;
};

Fault_Switch& fault_switch();

}  // namespace trevik_sim

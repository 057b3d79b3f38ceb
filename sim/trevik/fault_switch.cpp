/*
 * Lets a test make chosen calls return a chosen code, from a plan held in an environment variable.
 * The variable is read at each call and compared with the text last seen; a change rebuilds the
 * plan and restarts the counts under one mutex. Each counted call is then matched by name and
 * number against the plan.
 */
#include "sim/trevik/fault_switch.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace trevik_sim {

namespace {

constexpr const char* FAULT_VARIABLE = "QVDISKLIB_SIM_FAULT";
constexpr const char* FUNCTION_PREFIX = "qvdisklib_";

// A whole decimal (or 0x hex) number and nothing else.
bool parse_number(const std::string& text, uint64_t& out) {
  // strtoull accepts "-1" and returns the largest value without an error, so a leading sign is
  // turned away first.
  if (text.empty() || text[0] == '-' || text[0] == '+')
    return false;
  // strtoull sets errno on overflow but doesn't clear it on success, so an old error would spoil a
  // good number.
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0')
    return false;
  out = value;
  return true;
}

bool parse_entry(const std::string& entry, Planned_Fault& out) {
  const size_t first = entry.find(':');
  const size_t second = first == std::string::npos ? first : entry.find(':', first + 1);
  if (second == std::string::npos || first == 0)
    return false;
  // "open:2:5" becomes qvdisklib_open, call 2, code 5. The prefix goes on any name without it, so
  // "nbd_read" is kept as "qvdisklib_nbd_read".
  std::string function = entry.substr(0, first);
  if (function.rfind(FUNCTION_PREFIX, 0) != 0)
    function = FUNCTION_PREFIX + function;
  uint64_t call = 0, code = 0;
  if (!parse_number(entry.substr(first + 1, second - first - 1), call) || call == 0 ||
      !parse_number(entry.substr(second + 1), code))
    return false;
  out = Planned_Fault{function, call, code};
  return true;
}

}  // namespace

std::vector<Planned_Fault> parse_fault_plan(const std::string& text) {
  std::vector<Planned_Fault> plan;
  std::istringstream entries(text);
  std::string entry;
  while (std::getline(entries, entry, ',')) {
    Planned_Fault fault;
    if (parse_entry(entry, fault))
      plan.push_back(fault);
  }
  return plan;
}

bool Fault_Switch::take(const char* function, QV_ERR& code) {
  const char* text = std::getenv(FAULT_VARIABLE);
  // A variable just cleared gets past this while `idle_` is still false, so that the old plan is
  // dropped below.
  if ((!text || !*text) && idle_.load(std::memory_order_acquire))
    return false;
  const std::string current = text ? text : "";
  std::lock_guard<std::mutex> lock(mutex_);
  if (current != plan_text_) {
    plan_text_ = current;
    plan_ = parse_fault_plan(current);
    calls_.clear();
    idle_.store(current.empty(), std::memory_order_release);
  }
  // Counted even when no entry names the function.
  const uint64_t call = ++calls_[function];
  for (const Planned_Fault& fault : plan_) {
    if (fault.function == function && fault.call == call) {
      code = fault.code;
      return true;
    }
  }
  return false;
}

Fault_Switch& fault_switch() {
  static Fault_Switch faults;
  return faults;
}

}  // namespace trevik_sim

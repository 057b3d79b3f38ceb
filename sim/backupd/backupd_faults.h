// The answers a test plans for backupd-sim's server API: the next N requests of a method and
// path answer with a chosen status and body instead of their normal answer (a failing server,
// an answer of an unexpected shape). Shared by the request threads.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "sim/common/fault_plan.h"

class Backupd_Faults {
 public:
  // {"method", "path", "count", "status", "body", "after_handling"} as Fault_Plan reads it;
  // "status" is required, since backupd-sim delays no request. With "after_handling" the
  // request is handled first and only its answer replaced (a commit whose answer was lost). False
  // with `error` set otherwise.
  bool add(const json_spirit::Value& description, std::string& error);
  // The planned answer for a request, counted against its fault; empty when none matches.
  std::optional<Fault_Action> take(std::string_view method, std::string_view path);

 private:
  std::mutex mutex_;
  Fault_Plan plan_;
};

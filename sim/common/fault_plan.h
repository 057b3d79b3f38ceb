// Faults a test asks for: the next N requests of a method and path answer with a chosen
// status and body instead of their normal answer, and may first wait (a slow server).
//
// Not synchronised: the simulator's state keeps it under its own lock.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "host/json/value.h"
#include "sim/common/path_pattern.h"

struct Fault_Action {
  int status = 0;  // 0: after the delay, answer normally
  json_spirit::Value body;
  std::chrono::milliseconds delay{0};
  // The request is first handled as usual (its change made) and only its answer replaced:
  // an answer lost after the server acted. Only backupd-sim honours it; xvn-sim refuses it.
  bool after_handling = false;
};

class Fault_Plan {
 public:
  // Adds the fault described by
  //   {"method": "GET", "path": "/a/{id}", "count": 1, "status": 500,
  //    "body": {"message": "..."}, "delay_ms": 0, "after_handling": false}
  // "count" defaults to 1, "body" to a message naming the fault; without "status" the
  // request is only delayed, so "delay_ms" is then required. False with `error` set when
  // the description is not of that shape.
  bool add(const json_spirit::Value& description, std::string& error);

  // The action for a request, counted against the first planned fault that matches it
  // (in the order they were added); empty when none does.
  std::optional<Fault_Action> take(std::string_view method, std::string_view path);

  void clear() { planned_.clear(); }

 private:
  struct Planned {
    std::string method;
    Path_Pattern path;
    long long remaining;
    Fault_Action action;
  };
  std::deque<Planned> planned_;
};

// Everything xvn-sim knows and changes while it runs: the platform (platform_model.h) with its
// files in the state directory, the faults a test planned and the requests counted. One lock
// guards it all, so that a request sees and leaves one consistent platform; handlers never
// hold references into it after a call.
//
// Every access first settles the platform (the effects of the tasks that have ended, the
// leases that have run out), so what a request sees is the platform as of now; every change
// is saved to the state directory before the lock is released.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "host/json/value.h"
#include "sim/common/fault_plan.h"
#include "sim/common/request_counters.h"
#include "sim/xvn/platform_model.h"
#include "sim/xvn/state_directory.h"
#include "sim/xvn/xvn_seed.h"

class Platform_State {
 public:
  // Goes on from the state saved in `state_dir` when there is one, else starts from the
  // seed's machines (making their disks and files). False (logged) when neither works.
  bool open(const Xvn_Seed& seed, const std::string& state_dir);
  // Back to the seed: its machines with new disks, no snapshots, leases, tasks, faults or
  // counts. False (logged) when the seed's files can't be made again.
  bool reset();

  // Calls `f(const Platform_Model&, const State_Directory&)` and gives back its result.
  template <typename F>
  auto read(F&& f) {
    std::lock_guard<std::mutex> lock(mutex_);
    settle_locked();
    return f(std::as_const(model_), std::as_const(*dir_));
  }

  // Calls `f(Platform_Model&, const State_Directory&)`, saves, and gives back its result.
  template <typename F>
  auto change(F&& f) {
    std::lock_guard<std::mutex> lock(mutex_);
    settle_locked();
    Save_On_Exit save{*this};
    return f(model_, std::as_const(*dir_));
  }

  bool add_fault(const json_spirit::Value& description, std::string& error);
  std::optional<Fault_Action> take_fault(std::string_view method, std::string_view path);

  void count_request(std::string_view method, std::string_view path);
  json_spirit::Object request_counts() const;

 private:
  struct Save_On_Exit {
    Platform_State& state;
    ~Save_On_Exit() { state.save_locked(); }
  };

  bool seed_locked();
  void settle_locked();
  void save_locked();

  mutable std::mutex mutex_;
  const Xvn_Seed* seed_ = nullptr;
  std::unique_ptr<State_Directory> dir_;
  Platform_Model model_;
  Fault_Plan faults_;
  Request_Counters counters_;
};

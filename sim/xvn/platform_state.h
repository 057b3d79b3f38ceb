// Everything xvn-sim knows and changes while it runs: the platform (platform_model.h) with its
// files in the state directory, the NBD exports of its leases (lease_exports.h), the faults a
// test planned and the requests counted. One lock guards it all, so that a request sees and
// leaves one consistent platform; handlers never hold references into it after a call.
//
// Every access first settles the platform (the effects of the tasks that have ended, the
// leases that have run out), so what a request sees is the platform as of now; every change
// is saved to the state directory before the lock is released. After either, the exports of
// the leases that are gone are stopped.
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
#include "sim/xvn/high_water.h"
#include "sim/xvn/lease_exports.h"
#include "sim/xvn/platform_model.h"
#include "sim/xvn/state_directory.h"
#include "sim/xvn/xvn_seed.h"

class Platform_State {
 public:
  // Goes on from the state saved in `state_dir` when there is one, else starts from the
  // seed's machines (making their disks and files). False (logged) when neither works.
  bool open(const Xvn_Seed& seed, const std::string& state_dir);
  // Back to the seed: its machines with new disks, no snapshots, leases, exports, tasks,
  // faults or counts. False (logged) when the seed's files can't be made again.
  bool reset();
  // Settles the platform without a request, so that a lease that runs out stops its exports
  // even when nobody asks (the simulator calls it every second).
  void sweep();

  // The CA certificate that signed the NBD exports' server certificate.
  std::string exports_ca_cert() const;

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
    Changed_On_Exit changed{*this};
    return f(model_, std::as_const(*dir_));
  }

  // Calls `f(const Platform_Model&, const State_Directory&, Lease_Exports&)`: the platform as
  // it is and the exports to start from it.
  template <typename F>
  auto serve_exports(F&& f) {
    std::lock_guard<std::mutex> lock(mutex_);
    settle_locked();
    return f(std::as_const(model_), std::as_const(*dir_), exports_);
  }

  bool add_fault(const json_spirit::Value& description, std::string& error);
  std::optional<Fault_Action> take_fault(std::string_view method, std::string_view path);

  void count_request(std::string_view method, std::string_view path);
  json_spirit::Object request_counts() const;
  // The most leases and snapshots held at once (high_water.h).
  json_spirit::Object high_water() const;

 private:
  struct Changed_On_Exit {
    Platform_State& state;
    ~Changed_On_Exit() { state.changed_locked(); }
  };

  bool seed_locked();
  void settle_locked();
  // Saves, and stops the exports of the leases that the change took away.
  void changed_locked();
  void save_locked();

  mutable std::mutex mutex_;
  const Xvn_Seed* seed_ = nullptr;
  std::unique_ptr<State_Directory> dir_;
  Platform_Model model_;
  Lease_Exports exports_;
  Fault_Plan faults_;
  Request_Counters counters_;
  High_Water high_water_;
};

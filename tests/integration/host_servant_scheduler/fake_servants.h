// A stand-in for the servant runner that records every attempt, so the scheduling logic is
// checked without child processes. A fake task's params:
//   "task": its name; "owner": its owner (recorded);
//   "sleep_ms": how long the servant runs; "codes": the "code" answered by the first, second...
//   attempt (the last one repeats; none: 0).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/json/value.h"
#include "host/rpc/json_rpc_object.h"
#include "host/servant/servant.h"
#include "host/servant/servant_task_scheduler.h"
#include "host/task_base.h"

using Test_Clock = std::chrono::steady_clock;

struct Fake_Attempt {
  std::string task;
  std::string owner;
  std::string method;
  json_spirit::Value request_id;
  json_spirit::Value params;
  Test_Clock::time_point start;
  Test_Clock::time_point end;
};

class Fake_Servants {
 public:
  // The runner to hand to the scheduler; `this` must outlive it.
  Servant_Task_Scheduler::Runner runner() {
    return [this](Servant& servant, const JSON_RPC_Request& request, const Servant_End_Signal&) {
      return run(servant, request);
    };
  }
  // Called at the start of every attempt, outside the recorder's lock.
  void on_start(std::function<void(const std::string& task)> hook) { on_start_ = std::move(hook); }

  // Every finished attempt, by start time.
  std::vector<Fake_Attempt> attempts() const;
  // The same in the order the scheduler started them (their request ids).
  std::vector<Fake_Attempt> attempts_by_request() const;
  std::vector<Fake_Attempt> attempts_of(const std::string& task) const;
  // Waits (bounded) until `n` attempts have started.
  bool wait_started(size_t n, std::chrono::milliseconds bound);

 private:
  JSON_RPC_Object_var run(Servant& servant, const JSON_RPC_Request& request);

  mutable std::mutex mutex_;
  std::condition_variable started_cv_;
  size_t started_ = 0;
  std::vector<Fake_Attempt> done_;
  std::map<std::string, int> attempt_count_;
  std::function<void(const std::string&)> on_start_;
};

json_spirit::Object fake_task(const std::string& task, const std::string& owner, int sleep_ms,
                              const std::vector<int>& codes = {});

// The replies a result callback received, in arrival order; the callback answers the reply's
// result "code" (an error reply: CODE_FAILED).
class Reply_Recorder {
 public:
  Servant_Task_Scheduler::Result_Callback callback();
  std::vector<JSON_RPC_Object_var> replies() const;

 private:
  mutable std::mutex mutex_;
  std::vector<JSON_RPC_Object_var> replies_;
};

// The result "code" of a reply, or CODE_FAILED for anything else.
Task_Base::Error reply_code(const JSON_RPC_Object_var& reply);

// The most intervals [start, end) that overlap at one moment; an interval ending exactly when
// another starts does not overlap it.
template <typename T>
int max_overlap(const std::vector<std::pair<T, T>>& intervals);

int max_overlap_of(const std::vector<Fake_Attempt>& attempts);

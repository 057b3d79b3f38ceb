/*
 * Plays servants inside the test process: an attempt sleeps, answers a scripted code and is
 * recorded with its start and end times. The scheduler calls run() through runner(), possibly from
 * several threads, and one mutex guards the counters and the finished list. Tests read copies of
 * that list through attempts() and its variants, and max_overlap turns the recorded times into the
 * highest number of attempts running at once. Reply_Recorder sits at the other end, keeping the
 * replies and answering with their codes.
 */
#include "fake_servants.h"

#include <algorithm>
#include <cstdint>
#include <thread>

#include "host/json/object_get.h"

using json_spirit::Array;
using json_spirit::Object;
using json_spirit::Value;

namespace {

// A missing key or a value of another type gives an empty text, so a malformed task is still
// recorded.
std::string text_member(const Object& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->second.type() == json_spirit::str_type ? it->second.get_str() : "";
}

}  // namespace

json_spirit::Object fake_task(const std::string& task, const std::string& owner, int sleep_ms,
                              const std::vector<int>& codes) {
  Object o;
  o["task"] = task;
  o["owner"] = owner;
  o["sleep_ms"] = sleep_ms;
  Array a;
  for (int c : codes)
    a.push_back(c);
  o["codes"] = a;
  return o;
}

// The lock is held only around the shared counters and the finished list. Sleeping under it would
// make attempts run one by one and spoil every overlap measurement.
JSON_RPC_Object_var Fake_Servants::run(Servant& /*servant*/, const JSON_RPC_Request& request) {
  const Object& params = request.params.get_obj();
  Fake_Attempt attempt;
  attempt.task = text_member(params, "task");
  attempt.owner = text_member(params, "owner");
  attempt.method = request.method;
  attempt.request_id = request.id;
  attempt.params = request.params;
  // Taken before the lock, so waiting for the mutex counts as part of the attempt.
  attempt.start = Test_Clock::now();
  int index;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The first attempt of a task gets 0, since the map creates a missing counter as zero.
    index = attempt_count_[attempt.task]++;
    ++started_;
    started_cv_.notify_all();
  }
  // Called unlocked, so the hook may itself use attempts() or wait_started(), which take the same
  // mutex. The hook is read without a lock and so must be set before the scheduler starts.
  if (on_start_)
    on_start_(attempt.task);

  std::this_thread::sleep_for(std::chrono::milliseconds(params.at("sleep_ms").get_int()));
  const Array& codes = params.at("codes").get_array();
  int code = 0;
  // With codes {2, 2, 0}, attempts 0, 1 and 2 answer 2, 2 and 0, and attempt 3 uses min(3, 2) = 2
  // and answers 0 again.
  if (!codes.empty())
    code = codes[std::min<size_t>(index, codes.size() - 1)].get_int();

  auto reply = std::make_shared<JSON_RPC_Response>(request);
  Object result;
  result["code"] = code;
  result["task"] = attempt.task;
  reply->result = result;
  attempt.end = Test_Clock::now();
  // Attempts enter the list as they finish, so those still running are absent and the order is by
  // end, which is why attempts() sorts.
  std::lock_guard<std::mutex> lock(mutex_);
  done_.push_back(std::move(attempt));
  return reply;
}

std::vector<Fake_Attempt> Fake_Servants::attempts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Fake_Attempt> all = done_;
  std::sort(all.begin(), all.end(),
            [](const Fake_Attempt& a, const Fake_Attempt& b) { return a.start < b.start; });
  return all;
}

std::vector<Fake_Attempt> Fake_Servants::attempts_by_request() const {
  std::vector<Fake_Attempt> all = attempts();
  // Needs integer request ids, as get_int64 is called on each.
  std::sort(all.begin(), all.end(), [](const Fake_Attempt& a, const Fake_Attempt& b) {
    return a.request_id.get_int64() < b.request_id.get_int64();
  });
  return all;
}

std::vector<Fake_Attempt> Fake_Servants::attempts_of(const std::string& task) const {
  std::vector<Fake_Attempt> all = attempts();
  std::erase_if(all, [&](const Fake_Attempt& a) { return a.task != task; });
  return all;
}

bool Fake_Servants::wait_started(size_t n, std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(mutex_);
  // started_ counts up over the object's life, so this returns at once when n was already reached,
  // and false if the bound passes first.
  return started_cv_.wait_for(lock, bound, [&] { return started_ >= n; });
}

Task_Base::Error reply_code(const JSON_RPC_Object_var& reply) {
  auto* response = dynamic_cast<JSON_RPC_Response*>(reply.get());
  if (!response || response->result.type() != json_spirit::obj_type)
    return Task_Base::CODE_FAILED;
  const Object& result = response->result.get_obj();
  auto it = result.find("code");
  if (it == result.end() || it->second.type() != json_spirit::int_type)
    return Task_Base::CODE_FAILED;
  return static_cast<Task_Base::Error>(it->second.get_int());
}

Servant_Task_Scheduler::Result_Callback Reply_Recorder::callback() {
  return [this](JSON_RPC_Object_var reply) {
    // The code is read before the reply is moved into the list, since a moved-from pointer would
    // be empty. The recorder must outlive the callback, which holds its this pointer.
    Task_Base::Error code = reply_code(reply);
    std::lock_guard<std::mutex> lock(mutex_);
    replies_.push_back(std::move(reply));
    return code;
  };
}

std::vector<JSON_RPC_Object_var> Reply_Recorder::replies() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return replies_;
}

template <typename T>
int max_overlap(const std::vector<std::pair<T, T>>& intervals) {
  // +1 at a start, -1 at an end; at equal times the end comes first.
  std::vector<std::pair<T, int>> events;
  for (const auto& [start, end] : intervals) {
    events.emplace_back(start, +1);
    events.emplace_back(end, -1);
  }
  // Pairs sort by time and then by step, so -1 precedes +1 at equal times. Intervals [0, 5) and
  // [5, 9) run through 1, 0, 1, 0 and give 1; [0, 6) and [5, 9) run through 1, 2, 1, 0 and give 2.
  std::sort(events.begin(), events.end());
  int now = 0, most = 0;
  for (const auto& e : events)
    most = std::max(most, now += e.second);
  return most;
}

// The template's body is visible only here, so other files can link just these two instantiations;
// another time type needs its own line.
template int max_overlap(const std::vector<std::pair<int64_t, int64_t>>&);
template int max_overlap(
    const std::vector<std::pair<Test_Clock::time_point, Test_Clock::time_point>>&);

int max_overlap_of(const std::vector<Fake_Attempt>& attempts) {
  std::vector<std::pair<Test_Clock::time_point, Test_Clock::time_point>> intervals;
  for (const Fake_Attempt& a : attempts)
    intervals.emplace_back(a.start, a.end);
  return max_overlap(intervals);
}

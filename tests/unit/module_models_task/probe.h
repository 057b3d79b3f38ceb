// Fake task bodies for the pool: each disk context says how its body behaves, and the probe
// records how many bodies run at once, per owner and in total, and in which order they start.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "module/models/task/thread_task_scheduler.h"

struct Fake_Disk {
  std::string owner;
  std::string name;
  // Answers given run by run; the last one repeats.
  std::vector<Task_Base::Error> answers{Task_Base::CODE_SUCCESS};
  bool gated = false;  // waits for Probe::open_gate before it ends
  std::chrono::microseconds length{0};
  int runs = 0;  // written by the body under the probe's mutex
};

typedef Thread_Task_Scheduler<Fake_Disk> Pool;

class Probe {
 public:
  typedef std::chrono::steady_clock Clock;

  struct Start {
    std::string name;
    Clock::time_point at;
  };

  Task_Base::Error body(const std::shared_ptr<Fake_Disk>& disk) {
    std::unique_lock<std::mutex> lock(mutex_);
    Task_Base::Error answer = disk->answers[std::min<size_t>(disk->runs, disk->answers.size() - 1)];
    ++disk->runs;
    starts_.push_back({disk->name, Clock::now()});
    events_.push_back("start " + disk->name);
    int& owner_now = ++running_[disk->owner];
    highest_[disk->owner] = std::max(highest_[disk->owner], owner_now);
    highest_total_ = std::max(highest_total_, ++running_total_);
    changed_.notify_all();
    if (disk->gated)
      changed_.wait(lock, [&] { return gate_open_; });
    if (disk->length.count() > 0) {
      lock.unlock();
      std::this_thread::sleep_for(disk->length);
      lock.lock();
    }
    --running_[disk->owner];
    --running_total_;
    events_.push_back("end " + disk->name);
    changed_.notify_all();
    return answer;
  }

  Pool::Worker worker() {
    return [this](const std::shared_ptr<Fake_Disk>& d) { return body(d); };
  }

  void open_gate() {
    std::lock_guard<std::mutex> lock(mutex_);
    gate_open_ = true;
    changed_.notify_all();
  }

  // Waits (bounded) until at least `n` bodies run at once.
  bool wait_running(int n, std::chrono::seconds limit = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return running_total_ >= n; });
  }

  int highest_total() {
    std::lock_guard<std::mutex> lock(mutex_);
    return highest_total_;
  }
  int highest(const std::string& owner) {
    std::lock_guard<std::mutex> lock(mutex_);
    return highest_[owner];
  }
  std::vector<Start> starts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return starts_;
  }
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool gate_open_ = false;
  std::map<std::string, int> running_;
  std::map<std::string, int> highest_;
  int running_total_ = 0;
  int highest_total_ = 0;
  std::vector<Start> starts_;
  std::vector<std::string> events_;
};

// Enqueues one disk and keeps the context, as the servants keep their list of contexts.
inline std::shared_ptr<Fake_Disk> add_disk(Pool& pool,
                                           std::vector<std::shared_ptr<Fake_Disk>>& disks,
                                           Fake_Disk d) {
  auto disk = std::make_shared<Fake_Disk>(std::move(d));
  disks.push_back(disk);
  return pool.enqueue_task(disk, disk->owner.c_str(), 0, disk->name.c_str(), "uuid") ? disk
                                                                                     : nullptr;
}

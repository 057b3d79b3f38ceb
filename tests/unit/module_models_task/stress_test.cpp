// Many short pools built and torn down under a watchdog: a lost wake-up, a deadlock or a
// task lost or run beyond the limits shows here. VELMORA_POOL_STRESS_ROUNDS sets the number
// of rounds (the ThreadSanitizer run asks for more).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "tests/support/process_log_capture.h"
#include "tests/unit/module_models_task/probe.h"

namespace {

int stress_rounds() {
  const char* text = std::getenv("VELMORA_POOL_STRESS_ROUNDS");
  // atoi gives 0 for text that doesn't start with a number, so an unset, non-numeric, zero or
  // negative setting ends up as 20 rounds.
  int n = text != nullptr ? std::atoi(text) : 0;
  return n > 0 ? n : 20;
}

// Ends the process when a round hangs: a hung pool can't be torn down from the test.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          // The predicate is tested before sleeping and after each wake-up, so a done_ set early
          // isn't missed and a spurious wake-up doesn't end the wait. False means the limit passed
          // with done_ still unset.
          if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "pool stress round hung\n");
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      // Setting done_ under the mutex keeps the change from falling between the thread's test and
      // its sleep. The inner scope frees the mutex before join, since the thread needs it to wake
      // and leave.
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  // Must stay the last member: the thread starts during construction and uses the mutex, the
  // condition variable and done_ at once.
  std::thread thread_;
};

TEST(PoolStress, ManyPoolsKeepTheirLimitsAndLoseNoTask) {
  const int rounds = stress_rounds();
  // The fixed seed repeats the same task lengths and outcomes in each run; only the thread timing
  // differs.
  std::mt19937 random(20240611);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Declared ahead of the pool and so destroyed after it, which puts the pool's destructor under
    // the 30 seconds too.
    Watchdog watchdog(std::chrono::seconds(30));
    Process_Log_Capture log;
    Probe probe;
    std::vector<std::shared_ptr<Fake_Disk>> disks;
    int succeeded = 0, failed = 0;
    {
      Pool pool(1024);
      ASSERT_TRUE(pool.enable_owner_limit(2));
      for (int i = 0; i < 50; ++i) {
        Fake_Disk d{.owner = "vm" + std::to_string(i % 3),
                    .name = "d" + std::to_string(i),
                    .answers = {Task_Base::CODE_SUCCESS},
                    .gated = false,
                    .length = std::chrono::microseconds(random() % 2000)};
        // About one task in ten fails for good and one in ten succeeds on its second run. The
        // retried one adds a single success, so the two counts sum to 50.
        switch (random() % 10) {
          case 0:
            d.answers = {Task_Base::CODE_FAILED};
            ++failed;
            break;
          case 1:
            d.answers = {Task_Base::CODE_FAILED_RETRY, Task_Base::CODE_SUCCESS};
            ++succeeded;
            break;
          default:
            ++succeeded;
        }
        ASSERT_TRUE(add_disk(pool, disks, std::move(d)));
      }
      ASSERT_TRUE(pool.activate(4, probe.worker()));
      ASSERT_TRUE(pool.wait());
    }
    EXPECT_LE(probe.highest_total(), 4);
    for (const char* owner : {"vm0", "vm1", "vm2"})
      EXPECT_LE(probe.highest(owner), 2) << owner;
    // Each list of answers must be used up exactly: one run for a plain success or failure, two
    // for a retry. Fewer runs mean a lost task, more mean one repeated.
    for (const auto& d : disks)
      EXPECT_EQ(static_cast<int>(d->answers.size()), d->runs) << d->name;
    char line[128];
    std::snprintf(line, sizeof line, "Enqueued: 50, succeeded: %d, failed: %d, pending: 0.\n",
                  succeeded, failed);
    EXPECT_TRUE(log.contains(LM_DEBUG, line));
    if (HasFailure())
      return;
  }
}

}  // namespace

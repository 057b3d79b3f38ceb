// How many servants run at once: the servant limit of activate(), the per-owner limit (also
// across schedulers of one key), the start order, and the global mutex around results.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "scheduler_fixture.h"

using namespace std::chrono_literals;

namespace {

std::vector<Fake_Attempt> of_owner(std::vector<Fake_Attempt> all, const std::string& owner) {
  std::erase_if(all, [&](const Fake_Attempt& a) { return a.owner != owner; });
  return all;
}

std::string owner_name(int i) {
  return "pool_host" + std::to_string(i);
}

struct Limit_Case {
  const char* name;
  int servants;
  std::optional<int> owner_limit;
  int owners;
  int tasks;               // spread round-robin over the owners
  int expected_total;      // the most servants at once, reached and never passed
  int expected_per_owner;  // the same per owner
};

void PrintTo(const Limit_Case& c, std::ostream* os) {
  *os << c.name;
}

const Limit_Case LIMIT_CASES[] = {
    {"FiveServantsTwoPerOwner", 5, 2, 4, 20, 5, 2},
    {"OwnerLimitAboveServants", 3, 5, 1, 9, 3, 3},
    {"OwnersBindFirst", 4, 1, 2, 8, 2, 1},
    {"NoOwnerLimit", 3, std::nullopt, 1, 6, 3, 3},
};

class Scheduler_Limit : public ::testing::TestWithParam<Limit_Case> {};

TEST_P(Scheduler_Limit, NeverPassedAndReached) {
  const Limit_Case& c = GetParam();
  Fake_Run run;
  if (c.owner_limit) {
    ASSERT_TRUE(
        run.scheduler.enable_global_owner_limit(std::string("limit-") + c.name, *c.owner_limit));
  }
  for (int i = 0; i < c.tasks; ++i) {
    std::string task = "t" + std::to_string(i), owner = owner_name(i % c.owners);
    ASSERT_TRUE(run.scheduler.enqueue_task(fake_task(task, owner, 80), owner, 0, nullptr, task));
  }
  ASSERT_TRUE(run.activate(c.servants));
  ASSERT_TRUE(ends_within(run.scheduler, 20s));

  std::vector<Fake_Attempt> attempts = run.servants.attempts();
  ASSERT_EQ(attempts.size(), static_cast<size_t>(c.tasks));
  EXPECT_EQ(run.replies.replies().size(), static_cast<size_t>(c.tasks));
  EXPECT_EQ(max_overlap_of(attempts), c.expected_total);
  for (int o = 0; o < c.owners; ++o)
    EXPECT_EQ(max_overlap_of(of_owner(attempts, owner_name(o))), c.expected_per_owner)
        << owner_name(o);
}

INSTANTIATE_TEST_SUITE_P(Limits, Scheduler_Limit, ::testing::ValuesIn(LIMIT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Tasks start in queueing order (the order of their request ids), a task being passed over
// only while its owner is full; a full owner holds back none of the others.
TEST(Scheduler_Order, TasksStartInQueueOrder) {
  struct Queued {
    std::string task;
    std::string owner;
    int sleep_ms;
  };
  struct Order_Case {
    const char* name;
    std::optional<int> owner_limit;
    int servants;
    std::vector<Queued> tasks;
    std::vector<std::string> expected;
  };
  const Order_Case cases[] = {
      {"OneServant",
       std::nullopt,
       1,
       {{"t1", "A", 20}, {"t2", "B", 20}, {"t3", "A", 20}, {"t4", "C", 20}},
       {"t1", "t2", "t3", "t4"}},
      // t2 waits for t1 of its owner, t3 of owner B passes it; t3 runs longest, so t4 starts
      // last.
      {"FullOwnerPassedOver",
       1,
       2,
       {{"t1", "A", 60}, {"t2", "A", 60}, {"t3", "B", 250}, {"t4", "B", 20}},
       {"t1", "t3", "t2", "t4"}},
  };
  for (const Order_Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fake_Run run;
    if (c.owner_limit) {
      ASSERT_TRUE(
          run.scheduler.enable_global_owner_limit(std::string("order-") + c.name, *c.owner_limit));
    }
    for (const Queued& q : c.tasks)
      ASSERT_TRUE(run.scheduler.enqueue_task(fake_task(q.task, q.owner, q.sleep_ms), q.owner, 0,
                                             nullptr, q.task));
    ASSERT_TRUE(run.activate(c.servants));
    ASSERT_TRUE(ends_within(run.scheduler, 10s));
    std::vector<std::string> order;
    for (const Fake_Attempt& a : run.servants.attempts_by_request())
      order.push_back(a.task);
    EXPECT_EQ(order, c.expected);
  }
}

// Two schedulers (two jobs) with the same key share the owner's count; with different keys
// they don't interact.
TEST(Scheduler_Owner, SchedulersShareCountsByKey) {
  struct Key_Case {
    const char* first_key;
    const char* second_key;
    int expected_per_owner;
  };
  const Key_Case cases[] = {{"job-shared", "job-shared", 1}, {"job-one", "job-two", 2}};
  for (const Key_Case& c : cases) {
    SCOPED_TRACE(std::string(c.first_key) + " / " + c.second_key);
    Fake_Run first, second;
    ASSERT_TRUE(first.scheduler.enable_global_owner_limit(c.first_key, 1));
    ASSERT_TRUE(second.scheduler.enable_global_owner_limit(c.second_key, 1));
    for (int i = 0; i < 3; ++i) {
      std::string t = std::to_string(i);
      ASSERT_TRUE(first.scheduler.enqueue_task(fake_task("first" + t, "host1", 80), "host1", 0,
                                               nullptr, "first" + t));
      ASSERT_TRUE(second.scheduler.enqueue_task(fake_task("second" + t, "host1", 80), "host1", 0,
                                                nullptr, "second" + t));
    }
    ASSERT_TRUE(first.activate(3));
    ASSERT_TRUE(second.activate(3));
    ASSERT_TRUE(ends_within(first.scheduler, 10s));
    ASSERT_TRUE(ends_within(second.scheduler, 10s));

    std::vector<Fake_Attempt> all = first.servants.attempts();
    for (const Fake_Attempt& a : second.servants.attempts())
      all.push_back(a);
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(max_overlap_of(all), c.expected_per_owner);
  }
}

// A slot given back by one scheduler wakes the other scheduler of the key at once, instead of
// at its next stop poll.
TEST(Scheduler_Owner, SlotFreedByAnotherSchedulerIsTakenPromptly) {
  Fake_Run first, second;
  ASSERT_TRUE(first.scheduler.enable_global_owner_limit("job-prompt", 1));
  ASSERT_TRUE(second.scheduler.enable_global_owner_limit("job-prompt", 1));
  ASSERT_TRUE(first.scheduler.enqueue_task(fake_task("x", "h", 300), "h", 0, nullptr, "x"));
  ASSERT_TRUE(second.scheduler.enqueue_task(fake_task("y", "h", 0), "h", 0, nullptr, "y"));
  ASSERT_TRUE(first.activate(1));
  ASSERT_TRUE(first.servants.wait_started(1, 5s));
  ASSERT_TRUE(second.activate(1));
  ASSERT_TRUE(ends_within(first.scheduler, 5s));
  ASSERT_TRUE(ends_within(second.scheduler, 5s));
  Fake_Attempt x = first.servants.attempts().at(0), y = second.servants.attempts().at(0);
  EXPECT_GE(y.start, x.end);
  EXPECT_LT(ms_between(x.end, y.start), 500);
}

// Result callbacks of schedulers with the global mutex never overlap, also across
// schedulers; without it they run side by side.
TEST(Scheduler_Results, GlobalMutexSerialisesResultCallbacks) {
  for (bool global_mutex : {true, false}) {
    SCOPED_TRACE(global_mutex ? "with the global mutex" : "without it");
    std::mutex mutex;
    std::vector<std::pair<Test_Clock::time_point, Test_Clock::time_point>> calls;
    auto result = [&](JSON_RPC_Object_var) {
      auto start = Test_Clock::now();
      std::this_thread::sleep_for(50ms);
      std::lock_guard<std::mutex> lock(mutex);
      calls.emplace_back(start, Test_Clock::now());
      return Task_Base::CODE_SUCCESS;
    };
    Fake_Run first, second;
    for (Fake_Run* run : {&first, &second}) {
      if (global_mutex) {
        ASSERT_TRUE(run->scheduler.enable_global_mutex());
      }
      for (int i = 0; i < 4; ++i) {
        std::string t = "t" + std::to_string(i);
        ASSERT_TRUE(run->scheduler.enqueue_task(fake_task(t, t, 0), t, 0, nullptr, t));
      }
    }
    ASSERT_TRUE(first.scheduler.activate(4, init_nothing, result));
    ASSERT_TRUE(second.scheduler.activate(4, init_nothing, result));
    ASSERT_TRUE(ends_within(first.scheduler, 10s));
    ASSERT_TRUE(ends_within(second.scheduler, 10s));
    ASSERT_EQ(calls.size(), 8u);
    if (global_mutex) {
      EXPECT_EQ(max_overlap(calls), 1);
    } else {
      EXPECT_GT(max_overlap(calls), 1);
    }
  }
}

}  // namespace

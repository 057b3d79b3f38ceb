// The admission strategies on their own, without threads.
#include <gtest/gtest.h>

#include <queue>

#include "module/models/task/owner_limit_queue_strategy.h"
#include "module/models/task/queue_strategy.h"
#include "module/models/task/task.h"
#include "tests/support/log_capture.h"

namespace {

// Basic_Task takes the derived type as its argument; nothing is added here, so the tests work with
// the base's own owner, id, counts and times.
struct Plain_Task : Basic_Task<Plain_Task> {};
typedef std::shared_ptr<Plain_Task> Task_Ptr;
typedef Queue_Strategy_Impl<Plain_Task> Composite;

Task_Ptr make_task(const std::string& owner, int id = 0) {
  auto t = std::make_shared<Plain_Task>();
  t->owner(owner);
  t->id(id);
  return t;
}

// Returns void because ASSERT_TRUE leaves a function with a plain return; a failure here ends this
// helper, not the test that called it. The limit is set before the move, as s is empty afterwards.
void add_owner_limit(Composite& c, unsigned limit) {
  auto s = std::make_unique<Owner_Limit_Queue_Strategy<Plain_Task>>();
  s->reset(limit);
  ASSERT_TRUE(c.add_strategy(std::move(s)));
}

TEST(CompositeStrategy, WithoutChildrenAdmitsUpToItsOwnLimits) {
  Composite c;
  c.reset_enqueue_limit(2);
  c.reset_dequeue_limit(1);
  Task_Ptr a = make_task("o"), b = make_task("o");
  // Asking and counting are separate calls: enqueue_able gives the answer and notify_enqueued
  // records the task. After two such pairs the waiting count is at the limit of 2, so a third task
  // is refused.
  ASSERT_TRUE(c.enqueue_able(a));
  c.notify_enqueued(a);
  ASSERT_TRUE(c.enqueue_able(b));
  c.notify_enqueued(b);
  EXPECT_FALSE(c.enqueue_able(make_task("o")));
  EXPECT_EQ(1u, a->enqueued_count());
  EXPECT_NE(0, a->last_enqueue_time());

  // Dequeuing moves a from waiting to running: waiting goes from 2 to 1, running from 0 to 1. That
  // fills the dequeue limit but frees a place in the queue.
  ASSERT_TRUE(c.dequeue_able(a));
  c.notify_dequeued(a);
  EXPECT_EQ(1, c.task_enqueued_count());  // waiting only
  EXPECT_EQ(1, c.task_dequeued_count());
  EXPECT_FALSE(c.dequeue_able(b));              // running limit
  EXPECT_TRUE(c.enqueue_able(make_task("o")));  // a left the waiting count

  c.notify_finished(a);
  EXPECT_EQ(0, c.task_dequeued_count());
  EXPECT_NE(0, a->last_finished_time());
  EXPECT_TRUE(c.dequeue_able(b));
}

TEST(CompositeStrategy, OwnerLimitHoldsPerOwner) {
  Composite c;
  add_owner_limit(c, 2);
  std::vector<Task_Ptr> a{make_task("a"), make_task("a"), make_task("a")};
  for (const Task_Ptr& t : a) {
    c.notify_enqueued(t);
  }
  c.notify_dequeued(a[0]);
  c.notify_dequeued(a[1]);
  // Owner a has two tasks running, which is its limit. Owner b has none, so its task may start at
  // the same moment.
  EXPECT_FALSE(c.dequeue_able(a[2]));
  EXPECT_TRUE(c.dequeue_able(make_task("b")));
  c.notify_finished(a[0]);
  EXPECT_TRUE(c.dequeue_able(a[2]));
}

TEST(CompositeStrategy, StricterOwnerLimitGovernsWhicheverIsAddedFirst) {
  // One running task fills the limit of 1 while the limit of 3 still has room for two. The refusal
  // must come in both orders, so neither the first nor the last child alone decides.
  for (auto [first, second] : {std::pair{3u, 1u}, std::pair{1u, 3u}}) {
    Composite c;
    add_owner_limit(c, first);
    add_owner_limit(c, second);
    Task_Ptr t = make_task("a");
    c.notify_enqueued(t);
    c.notify_dequeued(t);
    EXPECT_FALSE(c.dequeue_able(make_task("a"))) << first << "," << second;
  }
}

TEST(CompositeStrategy, NullChildIsRefusedAndChangesNothing) {
  Log_Capture log;
  Composite c;
  add_owner_limit(c, 1);
  EXPECT_FALSE(c.add_strategy(nullptr));
  EXPECT_TRUE(log.contains(LM_EMERGENCY, "strategy is NULL:\n"));
  Task_Ptr t = make_task("a");
  // This fills the remaining child's limit of 1. The refusal and the later admission show that the
  // composite still passes running and finished tasks on to it.
  c.notify_dequeued(t);
  EXPECT_FALSE(c.dequeue_able(make_task("a")));  // the one child still counts
  c.notify_finished(t);
  EXPECT_TRUE(c.dequeue_able(make_task("a")));
}

// std::priority_queue keeps on top the element that its comparator ranks last, so Less has to rank
// higher ids before lower ones for the oldest id to leave first.
TEST(CompositeStrategy, LessPutsTheLowestIdOnTop) {
  std::priority_queue<Task_Ptr, std::vector<Task_Ptr>, Composite::Less> q;
  for (int id : {3, 1, 2})
    q.push(make_task("o", id));
  std::vector<int> order;
  for (; !q.empty(); q.pop())
    order.push_back(q.top()->id());
  EXPECT_EQ((std::vector<int>{1, 2, 3}), order);
}

}  // namespace

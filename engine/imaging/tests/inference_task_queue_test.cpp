#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <vector>

#include "engine/imaging/InferenceTaskQueue.h"

namespace quarra {
namespace {

TEST(InferenceTaskQueue, RunsInQueueOrderAndWaitsForAll) {
  InferenceTaskQueue queue(1);
  queue.WaitIdle();  // nothing queued: returns at once
  std::vector<int> order;
  for (int i = 0; i < 50; ++i) queue.Enqueue([&order, i] { order.push_back(i); });
  queue.WaitIdle();
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

// Tasks queued behind a blocked worker, past the end of the queue's ring and more
// than it holds, still run in their order.
TEST(InferenceTaskQueue, KeepsTheOrderWhenTheQueueGrows) {
  InferenceTaskQueue queue(1);
  std::vector<int> order;
  for (int i = 0; i < 5; ++i) queue.Enqueue([&order, i] { order.push_back(i); });
  queue.WaitIdle();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  queue.Enqueue([released] { released.wait(); });
  for (int i = 5; i < 40; ++i) queue.Enqueue([&order, i] { order.push_back(i); });
  release.set_value();
  queue.WaitIdle();
  ASSERT_EQ(order.size(), 40u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(order[i], i);
}

TEST(InferenceTaskQueue, AThrowingTaskCountsAsDone) {
  InferenceTaskQueue queue(1);
  std::atomic<int> after{0};
  queue.Enqueue([] { throw std::runtime_error("broken network"); });
  queue.Enqueue([] { throw 7; });
  queue.Enqueue([&after] { ++after; });
  queue.WaitIdle();
  EXPECT_EQ(after, 1);
}

// A task that finishes before its count would leave a waiter waiting for ever.
TEST(InferenceTaskQueue, WaitAfterEveryEnqueueReturns) {
  InferenceTaskQueue queue(2);
  std::atomic<int> done{0};
  for (int i = 0; i < 2000; ++i) {
    queue.Enqueue([&done] { ++done; });
    queue.WaitIdle();
    ASSERT_EQ(done, i + 1);
  }
}

TEST(InferenceTaskQueue, DestructionFinishesQueuedTasks) {
  std::atomic<int> done{0};
  {
    InferenceTaskQueue queue(0);
    EXPECT_GE(queue.ThreadCount(), 1u);
    for (int i = 0; i < 100; ++i) queue.Enqueue([&done] { ++done; });
  }
  EXPECT_EQ(done, 100);
}

}  // namespace
}  // namespace quarra

// The task queue under the thread sanitizer: enqueue and wait from the scan path
// while the worker runs, the pattern range imaging uses every frame.
#include <gtest/gtest.h>

#include <atomic>

#include "engine/imaging/InferenceTaskQueue.h"

namespace quarra {
namespace {

TEST(InferenceTaskQueueTsan, EnqueueAndWaitLoop) {
  InferenceTaskQueue queue(1);
  int shared = 0;  // written by the tasks, read by the waiter after each wait
  for (int i = 0; i < 5000; ++i) {
    queue.Enqueue([&shared] { ++shared; });
    if (i % 2 == 0) queue.Enqueue([&shared] { ++shared; });
    queue.WaitIdle();
    ASSERT_EQ(shared, i + 1 + (i / 2 + 1));
  }
}

TEST(InferenceTaskQueueTsan, TwoWaiters) {
  InferenceTaskQueue queue(1);
  std::atomic<int> done{0};
  for (int i = 0; i < 500; ++i) {
    queue.Enqueue([&done] { ++done; });
    std::thread other([&queue] { queue.WaitIdle(); });
    queue.WaitIdle();
    other.join();
  }
  EXPECT_EQ(done, 500);
}

}  // namespace
}  // namespace quarra

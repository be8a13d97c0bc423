/*
 * Checks that a run calls each index exactly once for various team sizes, and that nested or
 * competing runs still complete all their tasks.
 */
#include "engine/core/util/TaskPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace quarra {
namespace {

TEST(TaskPool, EveryTaskRunsOnceWhateverTheTeam) {
  for (const int threads : {1, 2, 5, 16})
    for (const int count : {0, 1, 7, 1000}) {
      // One counter per index shows both skipped and repeated tasks, which a single total could
      // let cancel out.
      std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
      TaskPool::Instance().Run(count, [&](int i) { runs[static_cast<std::size_t>(i)].fetch_add(1); }, threads);
      int wrong = 0;
      for (const auto& r : runs) wrong += r.load() != 1 ? 1 : 0;
      EXPECT_EQ(wrong, 0) << threads << " threads, " << count << " tasks";
    }
}

TEST(TaskPool, RunsFromATaskOrFromAnotherThreadMeanwhileRunOnTheirCaller) {
  std::atomic<int> inner{0};
  TaskPool::Instance().Run(8, [&](int) {
    TaskPool::Instance().Run(3, [&](int) { inner.fetch_add(1); }, 4);
  }, 4);
  // Eight outer tasks run three inner ones each.
  EXPECT_EQ(inner.load(), 24);

  std::atomic<int> total{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < 4; ++c)
    callers.emplace_back([&] {
      // Four threads compete for the pool; a run that finds it taken does its 20 tasks on its own
      // thread.
      for (int k = 0; k < 50; ++k) TaskPool::Instance().Run(20, [&](int) { total.fetch_add(1); }, 6);
    });
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(total.load(), 4 * 50 * 20);
}

}  // namespace
}  // namespace quarra

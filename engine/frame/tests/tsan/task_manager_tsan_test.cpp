// The task manager's hand-offs and the live-surface gate, built with the thread
// sanitizer: every value below is plain data that only the queues, the completion
// and the gate order between threads.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "engine/frame/LiveSurfaceGate.h"
#include "engine/frame/ThreadTaskManager.h"

namespace {

using namespace std::chrono_literals;
using quarra::LiveSurfaceGate;
using quarra::TaskPtCloud;
using quarra::ThreadTaskManager;
using Task = TaskPtCloud::Task;

struct Workers {
  ThreadTaskManager manager;
  std::vector<int> surfaceBlocks;  // under the gate
  int frames = 0;                  // point-cloud worker only, read after completion

  Workers() {
    manager.StartThread(ThreadTaskManager::kMeshSlot, [this] {
      manager.RunMeshRequests([this](int catalog) {
        LiveSurfaceGate::Hold hold(LiveSurfaceGate::Instance());
        surfaceBlocks.push_back(catalog);
      });
    });
    manager.StartThread(ThreadTaskManager::kPointCloudSlot, [this] {
      manager.RunPointCloudTasks([this](TaskPtCloud& task) {
        manager.RequestMesh(task.catalog);
        task.pose = std::make_unique<quarra::Matrix4x4>();
        task.result = ++frames;
      });
    });
  }
};

TEST(TaskManagerSanitized, PipelinedFramesEditsAndTheMeshWorker) {
  Workers workers;
  ThreadTaskManager& manager = workers.manager;
  std::vector<int> edits;  // written by the worker, read by this thread after each edit

  // The scan pattern: queue frame n + 1, then pop and wait for frame n; edits come
  // in between as synchronous tasks.
  std::shared_ptr<TaskPtCloud> previous;
  for (int n = 0; n < 200; ++n) {
    auto frame = std::make_shared<TaskPtCloud>(Task::ScanFrame, n % 2);
    manager.Enqueue(frame);
    if (previous) {
      auto taken = manager.PopTaken();
      ASSERT_EQ(taken, previous);
      ASSERT_TRUE(taken->WaitFor(5s));
      ASSERT_NE(taken->pose, nullptr);
    }
    previous = frame;
    if (n % 10 == 0) {
      manager.EnqueuePtCloudTaskSync(Task::Custom, -1, [&edits, n] { edits.push_back(n); });
      ASSERT_EQ(edits.back(), n);
    }
    std::vector<int> blocks;
    {
      LiveSurfaceGate::Hold hold(LiveSurfaceGate::Instance());
      blocks = workers.surfaceBlocks;
    }
    for (int catalog : blocks) ASSERT_TRUE(catalog == 0 || catalog == 1);
  }
  ASSERT_EQ(manager.PopTaken(), previous);
  ASSERT_TRUE(previous->WaitFor(5s));
  EXPECT_EQ(previous->result, 200);
  EXPECT_EQ(edits.size(), 20u);
  manager.Stop();
  EXPECT_EQ(manager.RunningThreadCount(), 0);
}

TEST(TaskManagerSanitized, ClearAndStopWhileTasksRun) {
  Workers workers;
  ThreadTaskManager& manager = workers.manager;
  int counter = 0;  // the worker's, read after the stop joined it
  std::vector<std::shared_ptr<TaskPtCloud>> tasks;
  for (int i = 0; i < 500; ++i) {
    tasks.push_back(manager.EnqueuePtCloudTask(Task::Custom, 0, [&counter] { return ++counter > 0; }));
    if (i == 250) manager.ClearQueues();
  }
  manager.Stop();
  for (auto& task : tasks) ASSERT_TRUE(task->WaitFor(5s)) << "every task completes, run or dropped";
  int ran = 0;
  for (auto& task : tasks) ran += task->result;
  EXPECT_EQ(ran, counter);
}

}  // namespace

/*
 * Runs tests on the frame engine's two background workers, the task manager's queues and the
 * live-surface gate, partly through a real engine and partly on bare objects. The fixture starts
 * an engine in a temporary folder; its tests hand tasks to the point-cloud worker, wait for
 * completion, then look at results, log text or thread names. Plain variables pass between a task
 * and the test thread without a lock, because the test reads them only after the task has
 * completed. Waits on task handles carry a time limit, so a task that never completes shows up as
 * a failure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/frame/EngineHandle.h"
#include "engine/frame/LiveSurfaceGate.h"
#include "engine/frame/Logging.h"
#include "engine/frame/Odontex.h"
#include "engine/frame/ThreadTaskManager.h"
#include "engine/frame/tests/support/TempFolder.h"
#include "engine/frame/tests/support/ViewPoints.h"
#include "platform/Heap.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quarra::TaskPtCloud;
using quarra::ThreadTaskManager;
using Task = quarra::TaskPtCloud::Task;

namespace {

// Reads the names from /proc, so it works on Linux only, where a thread name holds at most 15
// characters; "algo_PrepareMes" is exactly that long. A folder that cannot be opened gives 0, and
// a thread that ends before its comm file is read is not counted.
int CountThreadsNamed(const std::string& name) {
  int count = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm(entry.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++count;
  }
  return count;
}

// Threads name themselves when they start and leave /proc when they end: poll.
bool ThreadsBecome(int pointCloud, int mesh) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline) {
    // Both counts must match in the same pass, which returns at once; otherwise the loop tries
    // again until 5 s have gone by.
    if (CountThreadsNamed("algo_PtColud") == pointCloud && CountThreadsNamed("algo_PrepareMes") == mesh) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// The search resumes one character after each hit, so overlapping matches count: "aa" occurs twice
// in "aaa".
size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Holds shared references to the engine and its task manager. A test that wants the engine
// destroyed must drop both first.
class WorkerThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = quarra::testing::MakeTempFolder("workers");
    quarra::testing::WriteCalibration(root_);
    ASSERT_EQ(KXInitialize(root_.c_str(), "1.5", true), 1);
    engine_ = quarra::CurrentEngine();
    manager_ = engine_->TaskManager();
  }
  void TearDown() override {
    // The fixture's own references go before KXRelease, since either would keep its object alive
    // past the release.
    manager_.reset();
    engine_.reset();
    KXRelease();
    quarra::ShutdownLoggingForTesting();
    fs::remove_all(root_);
  }
  std::string Log() {
    quarra::ShutdownLoggingForTesting();  // drains the queue
    return quarra::testing::ReadFile(root_ / "Log" / "Algo.log");
  }
  // Presets the result before queueing, so that a test can tell a value written by the worker from
  // one left alone. The preset must come before Enqueue, after which the worker may already be
  // using the task.
  std::shared_ptr<TaskPtCloud> Submit(Task kind, int catalog, int presetResult, std::function<bool()> work = {}) {
    auto task = std::make_shared<TaskPtCloud>(kind, catalog, std::move(work));
    task->result = presetResult;
    manager_->Enqueue(task);
    return task;
  }

  fs::path root_;
  std::shared_ptr<quarra::QuarraAlgorithm> engine_;
  std::shared_ptr<ThreadTaskManager> manager_;
};

TEST_F(WorkerThreadsTest, InitializeRunsTwoNamedWorkersPerEngine) {
  EXPECT_TRUE(ThreadsBecome(1, 1));
  EXPECT_EQ(manager_->RunningThreadCount(), 2);
  // With these references held, the first engine would outlive the second initialization and its
  // threads would still be counted.
  manager_.reset();
  engine_.reset();
  ASSERT_EQ(KXInitialize(root_.c_str(), "1.5", true), 1);
  EXPECT_TRUE(ThreadsBecome(1, 1)) << "the replaced engine joined its workers";
  KXRelease();
  // Counted once, without polling: the workers must be gone by the time KXRelease returns.
  EXPECT_EQ(CountThreadsNamed("algo_PtColud") + CountThreadsNamed("algo_PrepareMes"), 0);
}

TEST_F(WorkerThreadsTest, CustomTasksRunInSubmissionOrder) {
  std::vector<int> order;  // touched by the worker only until the tasks complete
  std::vector<std::shared_ptr<TaskPtCloud>> tasks;
  for (int i = 0; i < 20; ++i) {
    tasks.push_back(manager_->EnqueuePtCloudTask(Task::Custom, 0, [&order, i] {
      order.push_back(i);
      // Gives false for 0, 3, 6 and so on, so both return values are seen to arrive as result 0 or
      // 1.
      return i % 3 != 0;
    }));
  }
  for (auto& task : tasks) ASSERT_TRUE(task->WaitFor(5s));
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(order[i], i);
    EXPECT_EQ(tasks[i]->result, i % 3 != 0 ? 1 : 0) << i;
  }
  // All 20 tasks are still in the taken queue, as nothing has popped one; the front must be task
  // 0.
  EXPECT_EQ(manager_->PopTaken(), tasks.front()) << "the taken queue keeps the order taken";
}

TEST_F(WorkerThreadsTest, SynchronousEditRemovesOnlyItsOwnTakenTask) {
  // A frame's task waits in the taken queue for the next scan call to pop it.
  auto frame = manager_->EnqueuePtCloudTask(Task::Custom, 0, [] { return true; });
  ASSERT_TRUE(frame->WaitFor(5s));
  bool edited = false;
  manager_->EnqueuePtCloudTaskSync(Task::Custom, 0, [&edited] { edited = true; });
  EXPECT_TRUE(edited);

  // The pop runs on its own thread so that the wait for it can be limited. Had the synchronous
  // edit taken out the frame's task, the queue would have nothing to hand over.
  auto popped = std::async(std::launch::async, [this] { return manager_->PopTaken(); });
  ASSERT_EQ(popped.wait_for(5s), std::future_status::ready) << "the frame's task was removed instead";
  EXPECT_EQ(popped.get(), frame);
}

// Three tasks run in a row: one without a function, one that throws and one that works. Their
// presets 7, 1 and 0 are chosen so that the expected 7, 0 and 1 show which results the worker
// wrote.
TEST_F(WorkerThreadsTest, FaultyTasksStillComplete) {
  auto empty = Submit(Task::Custom, 0, 7);
  auto throwing = Submit(Task::Custom, 0, 1, []() -> bool { throw std::runtime_error("broken edit"); });
  auto after = Submit(Task::Custom, 0, 0, [] { return true; });
  ASSERT_TRUE(empty->WaitFor(5s));
  ASSERT_TRUE(throwing->WaitFor(5s));
  ASSERT_TRUE(after->WaitFor(5s));
  EXPECT_EQ(empty->result, 7) << "a task without a function leaves its result";
  EXPECT_EQ(throwing->result, 0);
  EXPECT_EQ(after->result, 1) << "the worker goes on";
  throwing->Complete();  // a second completion changes nothing
  const std::string log = Log();
  // The search text has to match the logged message letter for letter, spelling included.
  EXPECT_EQ(Occurrences(log, "INVALID worflow, custom task funtion is empty"), 1u) << log;
  EXPECT_EQ(Occurrences(log, "broken edit"), 1u) << log;
}

// The cases sit on both sides of the limit: 19999 points are cleared, 20000 are kept. The frame
// reports 0 with an identity pose either way, so only the point count and the log line tell the
// cases apart.
TEST_F(WorkerThreadsTest, ScanFrameClearsASmallCatalogAndTriesOnce) {
  const struct {
    int points;
    bool cleared;
  } cases[] = {{5, true}, {19999, true}, {20000, false}};
  size_t expectedLines = 0;
  for (const auto& c : cases) {
    // The catalog is rebuilt in a task on the point-cloud worker, and the synchronous call returns
    // only when it is ready for the frame queued next.
    manager_->EnqueuePtCloudTaskSync(Task::Custom, -1, [&] {
      engine_->Catalogs().ClearAll();
      quarra::testing::AddViewPoints(*engine_->Catalogs().CreateCatalog(1), c.points);
    });
    auto frame = Submit(Task::ScanFrame, 1, 1);
    ASSERT_TRUE(frame->WaitFor(5s));
    EXPECT_EQ(frame->result, 0) << c.points;
    ASSERT_NE(frame->pose, nullptr);
    EXPECT_EQ(*frame->pose, quarra::Matrix4x4::Identity());
    EXPECT_EQ(manager_->LastMeshRequest(), 1);
    ASSERT_NE(engine_->Catalogs().Find(1), nullptr);
    EXPECT_EQ(engine_->Catalogs().Find(1)->GetPointCount(), c.cleared ? 0 : c.points);
    expectedLines += c.cleared ? 1 : 0;
  }
  // A frame for an empty catalog creates it.
  auto first = Submit(Task::ScanFrame, 0, 1);
  ASSERT_TRUE(first->WaitFor(5s));
  EXPECT_NE(engine_->Catalogs().Find(0), nullptr);
  EXPECT_EQ(first->result, 0);
  ++expectedLines;
  // Two cleared cases and the frame for the new catalog make three lines.
  EXPECT_EQ(Occurrences(Log(), "Unstable matching, clear all"), expectedLines);
}

TEST_F(WorkerThreadsTest, ClearedPendingTasksCompleteAndTakenOnesFinishOnce) {
  std::promise<void> release;
  auto gate = release.get_future().share();
  // Holds the worker inside this task until the promise is set, which keeps the next task pending.
  // Result 1 later proves that the promise was set, not that the 5 s ran out.
  auto busy = manager_->EnqueuePtCloudTask(Task::Custom, 0, [gate] { return gate.wait_for(5s) == std::future_status::ready; });
  auto queued = manager_->EnqueuePtCloudTask(Task::Custom, 0, [] { return true; });
  // Wait until the worker holds the first task.
  auto taken = std::async(std::launch::async, [this] { return manager_->PopTaken(); });
  ASSERT_EQ(taken.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(taken.get(), busy);

  // The pending task is dropped and completed with 0, while the running one is left to finish with
  // its own result.
  manager_->ClearQueues();
  ASSERT_TRUE(queued->WaitFor(5s)) << "a dropped task must not leave its waiter blocked";
  EXPECT_EQ(queued->result, 0);
  release.set_value();
  ASSERT_TRUE(busy->WaitFor(5s));
  EXPECT_EQ(busy->result, 1);
}

TEST_F(WorkerThreadsTest, StopEndsBothWorkers) {
  // Waits until both workers have named themselves; otherwise the later count of zero could be met
  // by threads that had not got that far.
  ASSERT_TRUE(ThreadsBecome(1, 1));
  manager_->Stop();
  EXPECT_EQ(manager_->RunningThreadCount(), 0);
  EXPECT_TRUE(ThreadsBecome(0, 0));
  auto late = manager_->EnqueuePtCloudTask(Task::Custom, 0, [] { return true; });
  EXPECT_TRUE(late->WaitFor(1s)) << "nothing runs it, so it must not wait";
  EXPECT_EQ(late->result, 0);
  // After a stop the pop returns null instead of waiting for a task, and the late task never
  // reached the taken queue.
  EXPECT_EQ(manager_->PopTaken(), nullptr);
  manager_->Stop();  // a second stop only clears
}

TEST_F(WorkerThreadsTest, StopFromTheWorkerItselfDoesNotJoinIt) {
  ASSERT_TRUE(ThreadsBecome(1, 1));
  // The task captures its own shared reference, so the manager exists for as long as the task's
  // function does.
  auto stopping = manager_->EnqueuePtCloudTask(Task::Custom, 0, [manager = manager_] {
    manager->Stop();
    return true;
  });
  ASSERT_TRUE(stopping->WaitFor(5s));
  EXPECT_EQ(stopping->result, 1);
  // The count is already 0 while the thread may still be on its way out, hence the polling below.
  EXPECT_EQ(manager_->RunningThreadCount(), 0);
  EXPECT_TRUE(ThreadsBecome(0, 0)) << "the worker ends on its own";
}

// Memory allocated on a worker must stay valid after that thread has ended, and another thread
// must be able to free it.
TEST_F(WorkerThreadsTest, BlocksFromTheWorkersHeapOutliveTheWorker) {
  constexpr std::size_t kBytes = 1 << 16;
  unsigned char* block = nullptr;
  auto allocate = manager_->EnqueuePtCloudTask(Task::Custom, 0, [&block] {
    block = static_cast<unsigned char*>(odx::heap::Alloc(kBytes));
    if (block != nullptr) std::fill(block, block + kBytes, 0x5a);
    return block != nullptr;
  });
  ASSERT_TRUE(allocate->WaitFor(5s));
  ASSERT_EQ(allocate->result, 1);
  manager_->Stop();  // the worker deletes its heap on the way out
  std::vector<void*> others;
  // 64 blocks of the same 65536 bytes give the heap every chance to hand out the first block's
  // memory again; the byte count below would then show a change.
  for (int i = 0; i < 64; ++i) others.push_back(odx::heap::Alloc(kBytes));
  EXPECT_EQ(std::count(block, block + kBytes, 0x5a), static_cast<std::ptrdiff_t>(kBytes));
  for (void* other : others) odx::heap::Free(other);
  odx::heap::Free(block);
}

// Cuts over many views and their undo, on the point-cloud worker, while the mesh worker
// refreshes the live surface the cuts change (it picks its block while their points
// arrive) and another host thread fetches its blocks: every view gets its points back.
// Failures are only expected here: the threads must be joined.
TEST_F(WorkerThreadsTest, UndoOfCutsOverManyViewsBesideMeshPasses) {
  constexpr int kViews = 24;
  std::map<std::int32_t, std::int32_t> before;
  // Counts the points of each view in a task on the worker, so that the views are not read while a
  // cut changes them.
  auto counts = [this] {
    std::map<std::int32_t, std::int32_t> points;
    manager_->EnqueuePtCloudTaskSync(Task::Custom, 0, [&] {
      for (const auto& [id, view] : engine_->Catalogs().Find(0)->Views())
        points[id] = view->GetPointCloud()->GetPointCount();
    });
    return points;
  };
  manager_->EnqueuePtCloudTaskSync(Task::Custom, 0, [this] {
    quarra::GroupedViews* catalog = engine_->Catalogs().CreateCatalog(0);
    for (int v = 0; v < kViews; ++v) quarra::testing::AddViewPoints(*catalog, 600);  // rows y = 0, 0.1, 0.2
  });
  engine_->RtsCatalogs().GetOrCreateMesh(0);
  before = counts();
  // May still end the test early, because the two threads start only after it.
  ASSERT_EQ(before.size(), static_cast<std::size_t>(kViews));

  std::atomic<bool> done{false};
  std::thread passes([&] {
    while (!done) {
      manager_->RequestMesh(0);
      std::this_thread::sleep_for(1ms);
    }
  });
  std::thread host([&] {
    while (!done) {
      // Starts as null, so the delete call gets null if the refresh supplies no block.
      KXMesh* block = nullptr;
      KXRefreshSurface(0, &block);
      KXDeleteSurface(block);
    }
  });
  auto square = [](float x0, float x1) {
    return std::vector<float>{x0, -1.0f, x1, -1.0f, x1, 1.0f, x0, 1.0f};
  };
  const std::vector<float> first = square(2.0f, 6.0f), second = square(10.0f, 12.0f);
  auto polygon = [](const std::vector<float>& xy) {
    KXPolygon p{};
    // Sets elements 0, 5, 10 and 15, the diagonal of a 4 x 4 identity matrix, so the polygon is
    // compared with the points' own x and y.
    for (int k = 0; k < 4; ++k) p.projection[5 * k] = 1.0f;
    // The polygon only points into the vector, so first and second must live as long as a and b.
    p.points = xy.data();
    p.point_count = static_cast<int>(xy.size() / 2);
    return p;
  };
  const KXPolygon a = polygon(first), b = polygon(second);
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(KXPolygonCut(0, &a), 1) << round;
    EXPECT_EQ(KXPolygonCut(0, &b), 1) << round;
    EXPECT_LT(counts().begin()->second, 600) << round;
    // Both undo calls are used, and the cut number must be back at 0 before the next round cuts
    // again.
    EXPECT_EQ(KXRestoreCut(0), 1) << round;
    EXPECT_EQ(KXResetCut(0), 1) << round;
    EXPECT_EQ(KXGetCutNumber(0), 0) << round;
  }
  done = true;
  passes.join();
  host.join();
  EXPECT_EQ(counts(), before);
}

// A manager that never started a thread completes a new task at once with result 0, and its pop
// returns null instead of blocking.
TEST(ThreadTaskManagerTest, WithoutThreadsStopOnlyClearsAndNothingWaits) {
  ThreadTaskManager manager;
  auto task = manager.EnqueuePtCloudTask(Task::Custom, 0, [] { return true; });
  EXPECT_TRUE(task->WaitFor(1s));
  EXPECT_EQ(task->result, 0);
  manager.Stop();
  EXPECT_EQ(manager.RunningThreadCount(), 0);
  EXPECT_EQ(manager.PopTaken(), nullptr);
}

TEST(ThreadTaskManagerTest, SlotsTakeOneThreadEach) {
  ThreadTaskManager manager;
  std::promise<void> stop;
  auto stopped = stop.get_future().share();
  // An unknown slot name is refused.
  EXPECT_FALSE(manager.StartThread("Prepare", [] {}));
  EXPECT_TRUE(manager.StartThread(ThreadTaskManager::kMeshSlot, [stopped] { stopped.wait_for(5s); }));
  EXPECT_FALSE(manager.StartThread(ThreadTaskManager::kMeshSlot, [] {})) << "an occupied slot";
  EXPECT_EQ(manager.RunningThreadCount(), 1);
  // Must come before Stop: the thread's function watches only this future, so the join would
  // otherwise last until its 5 s run out.
  stop.set_value();
  manager.Stop();
  EXPECT_EQ(manager.RunningThreadCount(), 0);
}

TEST(LiveSurfaceGateTest, OneHolderAtATimeAcrossThreads) {
  quarra::LiveSurfaceGate gate;
  int shared = 0;  // guarded by the gate alone
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        quarra::LiveSurfaceGate::Hold hold(gate);
        shared += 1;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // 4 threads times 2000 additions; a lost update would leave less.
  EXPECT_EQ(shared, 8000);

  // The holder may sleep and another thread may give the gate back.
  gate.Acquire();
  auto waiter = std::async(std::launch::async, [&] {
    quarra::LiveSurfaceGate::Hold hold(gate);
    return shared;
  });
  // A timeout is the wanted outcome here: the waiter is still blocked on the gate.
  EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
  // Released by a thread that did not acquire it, which a std::mutex would not allow.
  std::thread([&] { gate.Release(); }).join();
  ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(waiter.get(), 8000);
}

}  // namespace

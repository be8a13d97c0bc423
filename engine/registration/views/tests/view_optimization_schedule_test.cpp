// When a catalog's view optimisation runs (scanning thread or worker queue), how its
// asynchronous result comes back, and how optimised poses are written into the views.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <future>
#include <thread>

#include "engine/core/tests/support/LogCapture.h"
#include "engine/registration/tests/support/FeatureFixtures.h"
#include "engine/registration/views/POptimizerImpl.h"
#include "engine/registration/views/ViewSetOperations.h"

namespace quarra {
namespace {

using testing::Motion;

using testing::NewTestView;

class Catalog : public ViewPoseOwner {
 public:
  Catalog() {
    views[1] = NewTestView();
    views[2] = NewTestView(Motion(0.0f, {0, 0, 1}, {1, 0, 0}));
  }
  void GetViewPoses(ViewPoseMap& out) const override {
    out.clear();
    for (const auto& [index, view] : views) out[index] = *view->GetPose();
  }
  ViewTable GetViewTable() const override { return MakeViewTable(views); }
  ViewMatchGraph& OptimizationGraph() override { return graph; }
  void ApplyViewPoses(const ViewPoseMap& poses, std::map<std::int32_t, float>& motions, float threshold) override {
    quarra::ApplyViewPoses(views, cloud, poses, motions, threshold);
  }
  ViewMap views;
  ViewCloud cloud{0.05f, CreatePointPool()};
  ViewMatchGraph graph;
};

// Counts the runs; Optimize can be made slow, and the asynchronous run waits for a gate
// and then moves view 2 to x = 5.
class ScriptedOptimization : public ViewsOptimization {
 public:
  explicit ScriptedOptimization(Catalog& catalog) : ViewsOptimization(catalog, GroupedViewsParameters{}) {}
  void Optimize() override {
    ++runs;
    if (slowMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(slowMs));
  }
  void OptimizeAsync(ViewPoseMap& poses, ViewMatchGraph&, const ViewTable&) override {
    asyncStarted = true;
    while (!gateOpen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    poses[2] = Motion(0.0f, {0, 0, 1}, {5, 0, 0});
    ++asyncRuns;
  }
  void Apply(const ViewPoseMap& poses) override {
    ++applied;
    ViewsOptimization::Apply(poses);
  }
  std::atomic<int> runs{0}, asyncRuns{0}, applied{0};
  std::atomic<bool> asyncStarted{false};
  int slowMs = 0;
  std::atomic<bool> gateOpen{false};
};

bool Near(const Matrix4x4& a, const Matrix4x4& b, float tolerance) {
  for (int i = 0; i < 16; ++i)
    if (std::fabs(a[i] - b[i]) > tolerance) return false;
  return true;
}

AlgorithmParameters Intervals(std::int32_t normal, std::int32_t async) {
  AlgorithmParameters a;
  a.normalBundleAdjustFrameInterval = normal;
  a.asyncBundleAdjustFrameInterval = async;
  return a;
}

void WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(done());
}

class Schedule : public ::testing::Test {
 protected:
  void SetUp() override {
    auto o = std::make_unique<ScriptedOptimization>(catalog);
    optimization = o.get();
    optimizer = std::make_unique<POptimizerImpl>(catalog, GroupedViewsParameters{}, &queue);
    optimizer->SetOptimizer(std::move(o));
  }
  void TearDown() override {
    if (optimization) optimization->gateOpen = true;
    optimizer.reset();
  }
  // A first synchronous run of 210 ms switches to the worker queue.
  void EnterAsyncMode() {
    optimization->slowMs = 210;
    optimizer->DoViewOptimize(1, false, Intervals(1, 3));
    optimization->slowMs = 0;
    ASSERT_TRUE(optimizer->IsAsync());
  }
  // A task of another catalog that holds the worker until released.
  std::promise<void> Blocker() {
    std::promise<void> release;
    queue.Push([f = release.get_future().share()] { f.wait(); });
    return release;
  }
  Catalog catalog;
  WorkerQueue queue;
  ScriptedOptimization* optimization = nullptr;
  std::unique_ptr<POptimizerImpl> optimizer;
};

TEST_F(Schedule, SynchronousRunsAtMultiplesOfTheInterval) {
  std::vector<int> at;
  for (int count = 1; count <= 16; ++count) {
    const int before = optimization->runs;
    optimizer->DoViewOptimize(count, false, Intervals(5, 3));
    if (optimization->runs != before) at.push_back(count);
  }
  EXPECT_EQ(at, (std::vector<int>{5, 10, 15}));
  EXPECT_FALSE(optimizer->IsAsync());

  // An interval below 1 counts as 1, with one warning.
  testing::LogCapture log;
  optimizer->DoViewOptimize(17, false, Intervals(0, 3));
  optimizer->DoViewOptimize(18, false, Intervals(-2, 3));
  EXPECT_EQ(optimization->runs, 5);
  EXPECT_EQ(log.Count("below 1, taken as 1"), 1);
}

TEST_F(Schedule, SlowRunSwitchesToTheQueueAndResultsComeBackAfterTheTaskRan) {
  testing::LogCapture log;
  optimization->slowMs = 210;
  optimizer->DoViewOptimize(5, false, Intervals(5, 3));
  optimization->slowMs = 0;
  EXPECT_EQ(log.Count("Async view optimization: enter async mode when scan count 5, single views count 2"), 1);
  ASSERT_TRUE(optimizer->IsAsync());

  // Pushed at a multiple of the asynchronous interval only; while it waits behind
  // another task, and while it runs, nothing is applied and nothing else pushed.
  std::promise<void> release = Blocker();
  optimizer->DoViewOptimize(7, false, Intervals(5, 3));
  EXPECT_FALSE(optimizer->IsPending());
  optimizer->DoViewOptimize(9, false, Intervals(5, 3));
  EXPECT_TRUE(optimizer->IsPending());
  for (int count : {10, 12, 13}) optimizer->DoViewOptimize(count, false, Intervals(5, 3));
  EXPECT_EQ(optimization->applied, 0);
  EXPECT_FALSE(optimization->asyncStarted);
  release.set_value();
  WaitUntil([&] { return optimization->asyncStarted.load(); });
  optimizer->DoViewOptimize(14, false, Intervals(5, 3));
  EXPECT_EQ(optimization->applied, 0);
  EXPECT_EQ(catalog.views[2]->GetPose()->operator[](3), 1.0f);

  optimization->gateOpen = true;
  WaitUntil([&] { return queue.Unfinished() == 0; });
  optimizer->DoViewOptimize(16, false, Intervals(5, 3));
  EXPECT_EQ(optimization->applied, 1);
  EXPECT_FALSE(optimizer->IsPending());
  EXPECT_EQ(catalog.views[2]->GetPose()->operator[](3), 5.0f);
  EXPECT_EQ(optimization->runs, 1);  // never again on the scanning thread

  // Taking the task back (as a catalog's Clear does) leaves the mode as it was.
  optimizer->WaitForTask();
  EXPECT_TRUE(optimizer->IsAsync());
}

TEST_F(Schedule, ForcedRunWaitsForTheTaskRunsAndDropsItsResult) {
  EnterAsyncMode();
  optimizer->DoViewOptimize(3, false, Intervals(1, 3));
  ASSERT_TRUE(optimizer->IsPending());
  WaitUntil([&] { return optimization->asyncStarted.load(); });
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    optimization->gateOpen = true;
  });
  optimizer->DoViewOptimize(4, true, Intervals(1, 3));
  opener.join();
  EXPECT_EQ(optimization->asyncRuns, 1);  // it waited for the task
  EXPECT_EQ(optimization->runs, 2);
  EXPECT_FALSE(optimizer->IsPending());
  optimizer->DoViewOptimize(5, false, Intervals(1, 3));
  EXPECT_EQ(optimization->applied, 0);
  EXPECT_EQ(catalog.views[2]->GetPose()->operator[](3), 1.0f);
}

TEST_F(Schedule, TaskNotStartedIsTakenBackAndARunningOneAwaited) {
  EnterAsyncMode();
  std::promise<void> release = Blocker();
  optimizer->DoViewOptimize(3, false, Intervals(1, 3));
  optimizer->WaitForTask();
  EXPECT_FALSE(optimizer->IsPending());
  optimization->gateOpen = true;  // were it still queued, it would now run
  release.set_value();
  queue.WaitIdle();
  EXPECT_FALSE(optimization->asyncStarted);  // taken back: it never ran
  optimization->gateOpen = false;

  optimizer->DoViewOptimize(6, false, Intervals(1, 3));
  WaitUntil([&] { return optimization->asyncStarted.load(); });
  std::atomic<bool>* gate = &optimization->gateOpen;
  std::thread opener([gate] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    *gate = true;
  });
  optimizer.reset();  // waits for the running task, which uses the optimiser it deletes
  EXPECT_EQ(queue.Unfinished(), 0);
  opener.join();
  optimization = nullptr;
}

TEST(ApplyViewPoses, AnchorKeepsItsPoseLockedViewsStayAndLargeMovesResend) {
  ViewMap views;
  ViewCloud cloud(0.05f, CreatePointPool());
  std::map<std::int32_t, float> motions;
  EXPECT_FALSE(ApplyViewPoses(views, cloud, {{1, Matrix4x4()}}, motions, 0.04f));
  const Matrix4x4 first = Motion(20.0f, {0, 0, 1}, {3, 1, 0});
  views[1] = NewTestView(first);
  views[2] = NewTestView(Motion(0.0f, {0, 0, 1}, {2, 0, 0}));
  views[3] = NewTestView(Motion(0.0f, {0, 0, 1}, {4, 0, 0}));
  for (auto& [index, view] : views) {
    for (int i = 0; i < 20; ++i) view->InsertPoint(Point(0.1f * i, 0, 0, 0, 0, 1));
    ViewPointChange change;
    while (view->PopChange(change)) {
    }
  }
  EXPECT_FALSE(ApplyViewPoses(views, cloud, {}, motions, 0.04f));
  EXPECT_TRUE(motions.empty());

  // The optimiser put view 1 at the identity and view 2 one to its right; the first
  // view keeps its pose and view 2 follows it; view 3 has no entry.
  const Matrix4x4 rightOfFirst = Motion(0.0f, {0, 0, 1}, {1.01f, 0, 0});
  ASSERT_TRUE(ApplyViewPoses(views, cloud, {{1, Matrix4x4()}, {2, rightOfFirst}}, motions, 0.04f));
  EXPECT_TRUE(Near(*views[1]->GetPose(), first, 1e-5f));
  Matrix4x4 expected = first;
  expected.Multiply(rightOfFirst);
  EXPECT_TRUE(Near(*views[2]->GetPose(), expected, 1e-5f));
  EXPECT_EQ(views[3]->GetPose()->operator[](3), 4.0f);
  EXPECT_EQ(motions.count(3), 0u);
  EXPECT_NEAR(motions[1], 0.0f, 1e-5f);
  EXPECT_GT(motions[2], 0.04f);
  EXPECT_EQ(views[1]->GetPendingChangeCount(), 0);
  EXPECT_GT(views[2]->GetPendingChangeCount(), 0);  // all its points again

  // A locked view with an entry is the anchor: it stays, records no motion, and the
  // others follow it.
  views[3]->SetPoseLocked(true);
  const Matrix4x4 second = *views[2]->GetPose();
  const Matrix4x4 locked = *views[3]->GetPose();
  motions.clear();
  ASSERT_TRUE(ApplyViewPoses(views, cloud, {{1, Matrix4x4()}, {3, Motion(0.0f, {0, 0, 1}, {0, 1, 0})}}, motions,
                             0.04f));
  Matrix4x4 moved = locked;
  moved.Multiply(Motion(0.0f, {0, 0, 1}, {0, -1, 0}));
  EXPECT_TRUE(Near(*views[1]->GetPose(), moved, 1e-5f));
  EXPECT_TRUE(Near(*views[3]->GetPose(), locked, 0.0f));
  EXPECT_TRUE(Near(*views[2]->GetPose(), second, 0.0f));  // no entry
  EXPECT_EQ(motions.size(), 1u);
}

}  // namespace
}  // namespace quarra

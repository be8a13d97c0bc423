#pragma once
// When a catalog's view optimisation runs and where: on the scanning thread every
// `normalBundleAdjustFrameInterval` scans until one run takes over 200 ms; from then
// on (for the life of the catalog object) on the process's worker queue, one run at a
// time every `asyncBundleAdjustFrameInterval` scans, its result applied at the first
// scan step after it finished. It owns the catalog's point culler as well.
//
// An asynchronous run reads only its snapshot (poses, a graph copy, the view table);
// WaitForTask, which the catalog calls before it deletes views, takes a task that has
// not started back and waits for one that runs.
#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/core/config/ParameterRecords.h"
#include "engine/registration/graph/ViewsOptimization.h"
#include "engine/registration/views/PointCuller.h"
#include "engine/registration/views/WorkerQueue.h"

namespace quarra {

class POptimizerImpl {
 public:
  // A run longer than this moves the catalog's optimisations to the worker queue.
  static constexpr double kAsyncThresholdMs = 200.0;

  // `queue` null: the process's queue.
  POptimizerImpl(ViewPoseOwner& owner, const GroupedViewsParameters& parameters, WorkerQueue* queue = nullptr);
  ~POptimizerImpl();
  POptimizerImpl(const POptimizerImpl&) = delete;
  POptimizerImpl& operator=(const POptimizerImpl&) = delete;

  // After a registered frame (forced false) or on request (forced true: waits for the
  // queue, drops a pending result and optimises now).
  void DoViewOptimize(std::int32_t scanCount, bool forced, const AlgorithmParameters& algorithm);
  // No task of this catalog is queued or running afterwards; a pending result is dropped.
  void WaitForTask();
  // Waits for the task first.
  void SetParameters(const GroupedViewsParameters& parameters);

  void SetOptimizer(std::unique_ptr<ViewsOptimization> optimizer);
  ViewsOptimization& Optimizer() { return *optimizer_; }
  PointCuller& Culler() { return culler_; }
  bool IsAsync() const { return asyncMode_; }
  bool IsPending() const { return asyncPending_; }

 private:
  struct Snapshot {
    ViewPoseMap poses;
    ViewMatchGraph graph;
    ViewTable views;
    std::atomic<bool> finished{false};
  };
  // A configured interval below 1 counts as 1 (with a warning, once).
  std::int32_t Interval(std::int32_t configured);

  ViewPoseOwner& owner_;
  std::unique_ptr<ViewsOptimization> optimizer_;
  PointCuller culler_;
  WorkerQueue* queue_;
  std::shared_ptr<Snapshot> snapshot_;
  WorkerQueue::Ticket ticket_ = 0;
  bool asyncPending_ = false;
  bool asyncMode_ = false;
  bool intervalWarned_ = false;
};

}  // namespace quarra

/*
 * Drives one ViewsOptimization either inline on the calling thread or through a worker queue.
 * Inline runs are timed, and the first one over the threshold sets asyncMode_. After that, a due
 * scan copies poses, graph and view table into a shared Snapshot, and a later call applies the
 * resulting poses once the task has set finished. asyncPending_ keeps at most one snapshot in
 * flight.
 */
#include "engine/registration/views/POptimizerImpl.h"

#include <chrono>

#include "engine/core/util/Log.h"

namespace quarra {

POptimizerImpl::POptimizerImpl(ViewPoseOwner& owner, const GroupedViewsParameters& parameters, WorkerQueue* queue)
    : owner_(owner), optimizer_(std::make_unique<ViewsOptimization>(owner, parameters)), queue_(queue) {}

POptimizerImpl::~POptimizerImpl() { WaitForTask(); }

void POptimizerImpl::SetOptimizer(std::unique_ptr<ViewsOptimization> optimizer) {
  // The queued lambda holds a raw pointer to the current optimizer, so the task must be gone
  // before the assignment destroys that object.
  WaitForTask();
  optimizer_ = std::move(optimizer);
}

void POptimizerImpl::SetParameters(const GroupedViewsParameters& parameters) {
  WaitForTask();
  optimizer_->SetParameters(parameters);
}

void POptimizerImpl::WaitForTask() {
  if (ticket_ != 0) (queue_ ? *queue_ : WorkerQueue::Instance()).Withdraw(ticket_);
  ticket_ = 0;
  asyncPending_ = false;
}

std::int32_t POptimizerImpl::Interval(std::int32_t configured) {
  if (configured >= 1) return configured;
  if (!intervalWarned_) {
    QLOG_WARN("View optimization interval {} is below 1, taken as 1", configured);
    intervalWarned_ = true;
  }
  return 1;
}

void POptimizerImpl::DoViewOptimize(std::int32_t scanCount, bool forced, const AlgorithmParameters& algorithm) {
  WorkerQueue& queue = queue_ ? *queue_ : WorkerQueue::Instance();
  if (forced) {
    queue.WaitIdle();
    ticket_ = 0;
    asyncPending_ = false;
    optimizer_->Optimize();
    return;
  }
  if (asyncMode_) {
    // Applied only once the task has run: a queued task that has not started yet
    // leaves its snapshot as it was taken.
    if (asyncPending_ && snapshot_->finished.load(std::memory_order_acquire)) {
      asyncPending_ = false;
      ticket_ = 0;
      optimizer_->Apply(snapshot_->poses);
    }
    // Tested after the apply step, so one call can take a result and start the next run. With
    // interval 5, a task still pending at scan 10 means the next chance is scan 15, not 11.
    if (scanCount % Interval(algorithm.asyncBundleAdjustFrameInterval) == 0 && !asyncPending_) {
      auto snapshot = std::make_shared<Snapshot>();
      owner_.GetViewPoses(snapshot->poses);
      ViewMatchGraph::Snapshot(snapshot->graph, owner_.OptimizationGraph());
      snapshot->views = owner_.GetViewTable();
      snapshot_ = snapshot;
      ViewsOptimization* optimizer = optimizer_.get();
      ticket_ = queue.Push([optimizer, snapshot] {
        optimizer->OptimizeAsync(snapshot->poses, snapshot->graph, snapshot->views);
        // The release store pairs with the acquire load above: a thread that sees finished as true
        // also sees the poses the worker wrote.
        snapshot->finished.store(true, std::memory_order_release);
      });
      asyncPending_ = true;
    }
    return;
  }
  if (scanCount % Interval(algorithm.normalBundleAdjustFrameInterval) != 0) return;
  const auto start = std::chrono::steady_clock::now();
  optimizer_->Optimize();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (ms > kAsyncThresholdMs) {
    QLOG_INFO("Async view optimization: enter async mode when scan count {}, single views count {}", scanCount,
              owner_.GetViewTable().size());
    asyncMode_ = true;
  }
}

}  // namespace quarra

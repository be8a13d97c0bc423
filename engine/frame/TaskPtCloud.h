#pragma once
// One unit of work for the point-cloud worker: a scanned frame to register into its
// catalog, or a catalog edit given as a function. The enqueuing thread fills it; the
// worker stores the result and completes it.
#include <atomic>
#include <functional>
#include <future>
#include <memory>

#include "engine/core/memory/ImageTypes.h"
#include "engine/core/geometry/Matrix4x4.h"
#include "engine/core/geometry/Point.h"
#include "engine/core/cloud/PtCloud.h"
#include "engine/core/memory/TImage.h"
#include "engine/registration/features/FeatureCloud.h"

namespace quarra {

class TaskPtCloud {
 public:
  enum class Task { ScanFrame = 0, Custom = 1 };

  TaskPtCloud(Task kind, int catalogId, std::function<bool()> work = {});
  TaskPtCloud(const TaskPtCloud&) = delete;
  TaskPtCloud& operator=(const TaskPtCloud&) = delete;

  // Blocks until the task is completed.
  void Wait() const;
  // Bounded form for callers that must not hang; true when completed.
  bool WaitFor(std::chrono::milliseconds timeout) const;
  // The first call completes the task; later calls do nothing.
  void Complete();
  bool IsComplete() const { return completed_.load(); }

  int catalog;
  Task task;
  std::unique_ptr<PtCloud> pointCloud;
  std::unique_ptr<FeatureCloud> featureCloud;
  std::unique_ptr<ImageRgb_pool> colourImage;
  std::unique_ptr<TImagePool<Point, 2>> pointImage;
  int frameNumber = 0;
  std::function<bool()> function;
  std::unique_ptr<Matrix4x4> pose;
  int result = 0;

 private:
  std::promise<void> completion_;
  std::shared_future<void> done_;
  std::atomic<bool> completed_{false};
};

}  // namespace quarra

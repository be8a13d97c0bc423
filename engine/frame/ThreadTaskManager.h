#pragma once
// The engine's two long-lived workers and their queues. The point-cloud worker takes
// tasks from the pending queue in submission order and keeps each taken task in the
// taken queue until whoever waits for it pops it; the mesh worker waits for mesh
// requests (a catalog id, negative to stop).
#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/frame/TaskPtCloud.h"

namespace quarra {

class ThreadTaskManager {
 public:
  ThreadTaskManager() = default;
  ~ThreadTaskManager();
  ThreadTaskManager(const ThreadTaskManager&) = delete;
  ThreadTaskManager& operator=(const ThreadTaskManager&) = delete;

  static constexpr int kThreadCount = 2;
  static constexpr const char* kMeshSlot = "PrepareMesh";
  static constexpr const char* kPointCloudSlot = "PreparePointCloud";

  // Runs `body` on a new thread held in the named slot. False, with an error line,
  // for an unknown name, an occupied slot or a thread the system cannot start.
  bool StartThread(const std::string& slot, std::function<void()> body);
  // Slots that hold a thread.
  int RunningThreadCount() const;

  std::shared_ptr<TaskPtCloud> EnqueuePtCloudTask(TaskPtCloud::Task kind, int catalog,
                                                  std::function<bool()> function);
  // Queues a task the caller has filled (a frame with its clouds and images).
  void Enqueue(const std::shared_ptr<TaskPtCloud>& task);
  // Runs `function` on the point-cloud worker and returns once it has run.
  void EnqueuePtCloudTaskSync(TaskPtCloud::Task kind, int catalog, std::function<void()> function);

  // Removes one task of the caller's from the taken queue (by identity, not the
  // front: during a pipelined scan the front is an earlier frame's task).
  void Forget(const std::shared_ptr<TaskPtCloud>& task);
  // The oldest taken task; null once the manager has stopped and none is left.
  std::shared_ptr<TaskPtCloud> PopTaken();
  // The next pending task for the point-cloud worker; null tells it to end.
  std::shared_ptr<TaskPtCloud> PopPending();
  // The point-cloud worker records a task it has started.
  void PushTaken(const std::shared_ptr<TaskPtCloud>& task);
  // Drops the queued tasks. Pending ones are completed with result 0 so that no
  // waiter blocks; taken ones belong to the worker, which completes them.
  void ClearQueues();

  void RequestMesh(int catalog);
  // The mesh worker waits for the next request and returns its catalog id.
  int WaitMeshRequest();
  int LastMeshRequest() const;
  // Held by the mesh worker for a whole pass and by catalog removal.
  std::mutex& MeshMutex() { return meshMutex_; }

  // The point-cloud worker's loop: takes every task in order, runs a function task
  // itself and hands a frame to `scanFrame`; completes each task, also when it
  // throws (result 0). Returns at the stop.
  void RunPointCloudTasks(const std::function<void(TaskPtCloud&)>& scanFrame);
  // The mesh worker's loop: one `pass` per request, under the mesh mutex. Returns at
  // the stop request.
  void RunMeshRequests(const std::function<void(int catalog)>& pass);

  // Ends both workers and joins them; afterwards tasks are no longer taken.
  void Stop();

 private:
  int SlotIndex(const std::string& slot) const;

  std::array<std::thread, kThreadCount> threads_;
  mutable std::mutex threadsMutex_;

  std::deque<std::shared_ptr<TaskPtCloud>> pending_;
  std::mutex pendingMutex_;
  std::condition_variable pendingSignal_;
  // Under pendingMutex_: tasks are taken once a point-cloud worker runs, until Stop.
  bool workerStarted_ = false;
  bool stopped_ = false;

  std::deque<std::shared_ptr<TaskPtCloud>> taken_;
  std::mutex takenMutex_;
  std::condition_variable takenSignal_;
  bool takenClosed_ = false;  // under takenMutex_

  int meshRequest_ = -1;
  bool meshRequested_ = false;
  mutable std::mutex meshRequestMutex_;
  std::condition_variable meshRequestSignal_;

  std::mutex meshMutex_;
};

}  // namespace quarra

#include "engine/frame/ThreadTaskManager.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "engine/core/util/Log.h"

namespace quarra {

ThreadTaskManager::~ThreadTaskManager() {
  // A std::thread still joinable at destruction would end the process.
  Stop();
}

int ThreadTaskManager::SlotIndex(const std::string& slot) const {
  if (slot == kMeshSlot) return 0;
  if (slot == kPointCloudSlot) return 1;
  return -1;
}

bool ThreadTaskManager::StartThread(const std::string& slot, std::function<void()> body) {
  const int index = SlotIndex(slot);
  if (index < 0) {
    QLOG_ERROR("ThreadTaskManager: no thread slot named {}", slot);
    return false;
  }
  std::lock_guard lock(threadsMutex_);
  if (threads_[index].joinable()) {
    QLOG_ERROR("ThreadTaskManager: thread slot {} is already running", slot);
    return false;
  }
  try {
    threads_[index] = std::thread(std::move(body));
  } catch (const std::system_error& error) {
    QLOG_ERROR("ThreadTaskManager: thread {} could not be started: {}", slot, error.what());
    return false;
  }
  if (index == SlotIndex(kPointCloudSlot)) {
    std::lock_guard pendingLock(pendingMutex_);
    workerStarted_ = true;
  }
  return true;
}

int ThreadTaskManager::RunningThreadCount() const {
  std::lock_guard lock(threadsMutex_);
  return static_cast<int>(std::count_if(threads_.begin(), threads_.end(), [](const std::thread& t) { return t.joinable(); }));
}

std::shared_ptr<TaskPtCloud> ThreadTaskManager::EnqueuePtCloudTask(TaskPtCloud::Task kind, int catalog,
                                                                   std::function<bool()> function) {
  auto task = std::make_shared<TaskPtCloud>(kind, catalog, std::move(function));
  Enqueue(task);
  return task;
}

void ThreadTaskManager::Enqueue(const std::shared_ptr<TaskPtCloud>& task) {
  {
    std::lock_guard lock(pendingMutex_);
    if (workerStarted_ && !stopped_) {
      pending_.push_back(task);
      pendingSignal_.notify_one();
      return;
    }
  }
  // Nobody would take it: finish it here rather than leave a waiter hanging.
  QLOG_ERROR("ThreadTaskManager: no point-cloud worker runs, task for catalog {} is not run", task->catalog);
  task->result = 0;
  task->Complete();
}

void ThreadTaskManager::EnqueuePtCloudTaskSync(TaskPtCloud::Task kind, int catalog, std::function<void()> function) {
  auto task = EnqueuePtCloudTask(kind, catalog, [work = std::move(function)] {
    if (work) work();
    return true;
  });
  task->Wait();
  Forget(task);
}

void ThreadTaskManager::Forget(const std::shared_ptr<TaskPtCloud>& task) {
  std::lock_guard lock(takenMutex_);
  auto found = std::find(taken_.begin(), taken_.end(), task);
  if (found != taken_.end()) taken_.erase(found);
}

std::shared_ptr<TaskPtCloud> ThreadTaskManager::PopTaken() {
  std::unique_lock lock(takenMutex_);
  takenSignal_.wait(lock, [this] { return !taken_.empty() || takenClosed_; });
  if (taken_.empty()) return nullptr;
  auto task = std::move(taken_.front());
  taken_.pop_front();
  return task;
}

std::shared_ptr<TaskPtCloud> ThreadTaskManager::PopPending() {
  std::unique_lock lock(pendingMutex_);
  pendingSignal_.wait(lock, [this] { return !pending_.empty(); });
  auto task = std::move(pending_.front());
  pending_.pop_front();
  return task;
}

void ThreadTaskManager::PushTaken(const std::shared_ptr<TaskPtCloud>& task) {
  {
    std::lock_guard lock(takenMutex_);
    taken_.push_back(task);
  }
  takenSignal_.notify_one();
}

void ThreadTaskManager::ClearQueues() {
  std::deque<std::shared_ptr<TaskPtCloud>> dropped;
  {
    std::lock_guard lock(pendingMutex_);
    dropped.swap(pending_);
  }
  for (const auto& task : dropped) {
    if (!task) continue;
    task->result = 0;
    task->Complete();
  }
  std::lock_guard lock(takenMutex_);
  taken_.clear();
}

void ThreadTaskManager::RequestMesh(int catalog) {
  {
    std::lock_guard lock(meshRequestMutex_);
    meshRequest_ = catalog;
    meshRequested_ = true;
  }
  meshRequestSignal_.notify_one();
}

int ThreadTaskManager::WaitMeshRequest() {
  // A request made while the worker was busy is kept (only its id is replaced), so a
  // stop request is never lost.
  std::unique_lock lock(meshRequestMutex_);
  meshRequestSignal_.wait(lock, [this] { return meshRequested_; });
  meshRequested_ = false;
  return meshRequest_;
}

int ThreadTaskManager::LastMeshRequest() const {
  std::lock_guard lock(meshRequestMutex_);
  return meshRequest_;
}

void ThreadTaskManager::RunPointCloudTasks(const std::function<void(TaskPtCloud&)>& scanFrame) {
  while (std::shared_ptr<TaskPtCloud> task = PopPending()) {
    PushTaken(task);
    try {
      if (task->task == TaskPtCloud::Task::Custom) {
        if (task->function) {
          task->result = task->function() ? 1 : 0;
        } else {
          QLOG_ERROR("INVALID worflow, custom task funtion is empty");
        }
      } else if (scanFrame) {
        scanFrame(*task);
      }
    } catch (const std::exception& error) {
      // The waiting export must wake whatever the task did.
      QLOG_ERROR("Task for catalog {} failed: {}", task->catalog, error.what());
      task->result = 0;
    } catch (...) {
      QLOG_ERROR("Task for catalog {} failed", task->catalog);
      task->result = 0;
    }
    task->Complete();
  }
}

void ThreadTaskManager::RunMeshRequests(const std::function<void(int catalog)>& pass) {
  for (;;) {
    const int catalog = WaitMeshRequest();
    if (catalog < 0) return;
    std::lock_guard lock(meshMutex_);
    if (pass) pass(catalog);
  }
}

void ThreadTaskManager::Stop() {
  {
    std::lock_guard lock(pendingMutex_);
    stopped_ = true;
  }
  ClearQueues();
  {
    std::lock_guard lock(pendingMutex_);
    pending_.push_back(nullptr);
  }
  pendingSignal_.notify_one();
  RequestMesh(-1);

  std::array<std::thread, kThreadCount> threads;
  {
    std::lock_guard lock(threadsMutex_);
    threads.swap(threads_);
  }
  for (std::thread& thread : threads) {
    if (!thread.joinable()) continue;
    if (thread.get_id() == std::this_thread::get_id()) {
      // A worker cannot wait for itself; it ends on its own once it sees the stop.
      QLOG_ERROR("ThreadTaskManager::Stop called on a worker thread; it is not joined");
      thread.detach();
      continue;
    }
    thread.join();
  }
  {
    std::lock_guard lock(takenMutex_);
    takenClosed_ = true;
  }
  takenSignal_.notify_all();
}

}  // namespace quarra

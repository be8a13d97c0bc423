/*
 * Feeds a fixed set of worker threads from a ring of tasks guarded by one mutex. Enqueue counts
 * and stores a task under the lock; WorkerLoop takes the front one, runs it unlocked, then lowers
 * the count, and WaitIdle sleeps until that count is zero.
 */
#include "engine/imaging/InferenceTaskQueue.h"

#include <exception>
#include <system_error>

#include "engine/core/util/Log.h"

namespace quarra {

InferenceTaskQueue::InferenceTaskQueue(unsigned count) {
  threadCount = count != 0 ? count : std::thread::hardware_concurrency();
  if (threadCount == 0) threadCount = 1;
  running = true;
  threads.reserve(threadCount);
  try {
    for (unsigned i = 0; i < threadCount; ++i) threads.emplace_back([this] { WorkerLoop(); });
  } catch (const std::system_error&) {
    // Stop the workers that did start before reporting.
    running = false;
    workAvailable.notify_all();
    for (auto& t : threads) t.join();
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                            "inference task queue worker");
  }
}

InferenceTaskQueue::~InferenceTaskQueue() {
  // Draining comes first because a worker leaves its loop once running is false, even with tasks
  // queued.
  WaitIdle();
  {
    std::lock_guard guard(lock);
    running = false;
  }
  workAvailable.notify_all();
  for (auto& t : threads) {
    // A task that destroys its own queue cannot join itself: that worker ends alone.
    if (t.get_id() == std::this_thread::get_id()) {
      QLOG_ERROR("inference task queue destroyed from its worker");
      t.detach();
      continue;
    }
    t.join();
  }
}

void InferenceTaskQueue::Enqueue(Task task) {
  {
    std::lock_guard guard(lock);
    pending += 1;
    if (queued == tasks.size()) Grow();
    tasks[(front + queued) % tasks.size()] = std::move(task);
    ++queued;
  }
  workAvailable.notify_one();
}

// Needs the lock held. With 8 full slots and front at 6, slots 6, 7, 0 to 5 move to 0 to 7, and
// the new task goes into slot 8.
void InferenceTaskQueue::Grow() {
  std::vector<Task> larger(tasks.size() * 2);
  for (std::size_t i = 0; i < queued; ++i) larger[i] = std::move(tasks[(front + i) % tasks.size()]);
  tasks = std::move(larger);
  front = 0;
}

void InferenceTaskQueue::WaitIdle() {
  // Raised before sleeping, so the worker that finishes the last task sees a waiter to notify.
  waiting += 1;
  std::unique_lock guard(lock);
  idle.wait(guard, [this] { return pending.load() == 0; });
  waiting -= 1;
}

void InferenceTaskQueue::WorkerLoop() {
  std::unique_lock guard(lock);
  while (running) {
    workAvailable.wait(guard, [this] { return queued != 0 || !running; });
    if (!running) break;
    Task task = std::move(tasks[front]);
    tasks[front] = nullptr;
    front = (front + 1) % tasks.size();
    --queued;
    guard.unlock();
    // A failing task must not end the process: it counts as done.
    try {
      task();
    } catch (const std::exception& e) {
      QLOG_ERROR("inference task failed: {}", e.what());
    } catch (...) {
      QLOG_ERROR("inference task failed");
    }
    // Destroys the task's captures before it counts as done, so none outlive WaitIdle.
    task = nullptr;
    guard.lock();
    pending -= 1;
    if (waiting > 0 && pending == 0) idle.notify_all();
  }
}

}  // namespace quarra

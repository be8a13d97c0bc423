#pragma once
// Runs the inference tasks of range imaging on background threads in the order they
// were queued, and lets the scan path wait until everything queued has finished.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quarra {

class InferenceTaskQueue {
 public:
  using Task = std::function<void()>;

  // 0 threads means one per hardware thread (at least 1). A worker that cannot be
  // started raises std::system_error (resource unavailable).
  explicit InferenceTaskQueue(unsigned threadCount = 0);
  // Waits for the queue to drain, then stops and joins the workers.
  ~InferenceTaskQueue();
  InferenceTaskQueue(const InferenceTaskQueue&) = delete;
  InferenceTaskQueue& operator=(const InferenceTaskQueue&) = delete;

  void Enqueue(Task task);
  // Returns once no task is queued or running.
  void WaitIdle();

  unsigned ThreadCount() const { return threadCount; }

 private:
  void WorkerLoop();
  // The ring below doubled, its tasks kept in order from the front.
  void Grow();

  std::atomic<bool> running{false};
  std::condition_variable workAvailable;
  std::condition_variable idle;
  // The queued tasks: a ring of `queued` tasks from `front`. It only grows, so that a
  // steady stream of tasks never allocates (a deque would turn its blocks over).
  std::vector<Task> tasks = std::vector<Task>(8);
  std::size_t front = 0;
  std::size_t queued = 0;
  // Counted under `lock` before the task becomes visible, so a worker can never
  // finish a task that WaitIdle has not seen counted.
  std::atomic<std::int64_t> pending{0};
  std::mutex lock;
  unsigned threadCount = 0;
  std::vector<std::thread> threads;
  // Threads in WaitIdle; more than one may wait (the scan path and a parameter update).
  std::atomic<int> waiting{0};
};

}  // namespace quarra

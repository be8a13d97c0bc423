/*
 * Shares out the tasks of one run between the calling thread and sleeping helpers. Run publishes
 * the task under mutex_ with a new generation and wakes the helpers; then everyone claims indices
 * from ticket_ in Work. The caller returns once finished_ reaches count, which keeps its task
 * object alive for as long as a claimed task uses it.
 */
#include "engine/core/util/TaskPool.h"

#include <omp.h>

#include <algorithm>

namespace quarra {
namespace {

thread_local bool insideTask = false;

}  // namespace

TaskPool& TaskPool::Instance() {
  static TaskPool pool;
  return pool;
}

TaskPool::~TaskPool() {
  {
    // Taking the mutex stops a helper from missing the change between its check and its sleep.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

void TaskPool::Work(std::uint32_t generation, const std::function<void(int)>* task, int count) {
  const bool outer = insideTask;
  insideTask = true;
  std::uint64_t ticket = ticket_.load();
  while (static_cast<std::uint32_t>(ticket >> 32) == generation &&
         static_cast<int>(ticket & 0xffffffffu) < count) {
    // A failed exchange reloads ticket, so the loop tests the generation and index again before
    // another try. For generation 3, the claim of task 5 moves the low half from 5 to 6.
    if (!ticket_.compare_exchange_weak(ticket, ticket + 1)) continue;
    (*task)(static_cast<int>(ticket & 0xffffffffu));
    // The last finisher takes the mutex so that its notice cannot fall between Run's check and its
    // wait.
    if (finished_.fetch_add(1) + 1 == count) {
      std::lock_guard lock(mutex_);
      done_.notify_all();
    }
    ticket = ticket_.load();
  }
  insideTask = outer;
}

void TaskPool::Helper(int id) {
  std::uint32_t seen = 0;
  for (;;) {
    std::uint32_t generation;
    const std::function<void(int)>* task;
    int count;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation = generation_;
      task = task_;
      count = count_;
      if (id >= helpersWanted_) continue;  // a smaller team this time
    }
    Work(generation, task, count);
  }
}

void TaskPool::Run(int count, const std::function<void(int)>& task, int threads) {
  if (count <= 0) return;
  if (threads <= 0) threads = omp_get_max_threads();
  std::unique_lock run(runMutex_, std::defer_lock);
  // insideTask is tested before try_lock because the thread may already own runMutex_, and locking
  // it again is undefined.
  if (threads <= 1 || count == 1 || insideTask || !run.try_lock()) {
    for (int i = 0; i < count; ++i) task(i);
    return;
  }
  // The caller works too: 3 tasks with 8 threads need only 2 helpers.
  const int helpers = std::min(threads - 1, count - 1);
  std::uint32_t generation;
  {
    std::lock_guard lock(mutex_);
    while (static_cast<int>(helpers_.size()) < helpers) {
      const int id = static_cast<int>(helpers_.size());
      helpers_.emplace_back([this, id] { Helper(id); });
    }
    generation = ++generation_;
    task_ = &task;
    count_ = count;
    helpersWanted_ = helpers;
    finished_.store(0);
    ticket_.store(static_cast<std::uint64_t>(generation) << 32);
  }
  wake_.notify_all();
  Work(generation, &task, count);
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return finished_.load() == count; });
}

}  // namespace quarra

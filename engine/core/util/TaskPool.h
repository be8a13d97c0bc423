#pragma once
// A process-wide pool of helper threads for frame-rate work cut into many small
// tasks. Unlike an OpenMP team, a run does not wait for threads that never got to
// it: tasks are claimed one at a time, and the run ends when every task is done. A
// helper that the system keeps off the processor (the machine is busy) simply takes
// no task; only a task that a helper has claimed can hold the run up, and tasks are
// small.
//
// Team size: the calling thread plus up to `threads - 1` helpers, `threads` being the
// OpenMP setting of the caller (OMP_NUM_THREADS or omp_set_num_threads) unless given.
// Helpers sleep on a condition variable between runs (no spinning).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quarra {

class TaskPool {
 public:
  static TaskPool& Instance();
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Calls task(i) for every i in [0, count), each once, on the calling thread and the
  // helpers; returns when all are done. `threads` <= 0: omp_get_max_threads(). A run
  // started from inside a task, or while another thread's run is on, runs on the
  // calling thread alone.
  void Run(int count, const std::function<void(int)>& task, int threads = 0);

 private:
  TaskPool() = default;
  void Helper(int id);
  // Claims and runs tasks of run `generation` until none is left. The task is called
  // only through a claim of its own run, so a helper holding the pointer of a run
  // that has ended never touches it.
  void Work(std::uint32_t generation, const std::function<void(int)>* task, int count);

  std::mutex runMutex_;  // one run at a time
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::vector<std::thread> helpers_;
  bool stop_ = false;
  // The current run, read by the helpers under mutex_.
  std::uint32_t generation_ = 0;
  const std::function<void(int)>* task_ = nullptr;
  int count_ = 0;
  int helpersWanted_ = 0;
  // Generation in the high half, next task in the low half: a helper that wakes after
  // its run has ended can never claim a task of the next one.
  std::atomic<std::uint64_t> ticket_{0};
  std::atomic<int> finished_{0};
};

// Cuts [0, n) into blocks of `block` (at least 1) and calls fn(begin, end) for each
// block on the pool: the form of a row or list loop whose iterations are independent.
template <class Fn>
void ForBlocks(std::int64_t n, std::int64_t block, Fn&& fn, int threads = 0) {
  if (n <= 0) return;
  if (block < 1) block = 1;
  const std::int64_t blocks = (n + block - 1) / block;
  // The task captures one pointer, which std::function keeps in its own storage: a
  // call allocates nothing.
  struct Loop {
    std::int64_t n, block;
    Fn& fn;
  } loop{n, block, fn};
  TaskPool::Instance().Run(
      static_cast<int>(blocks),
      [l = &loop](int t) {
        const std::int64_t begin = static_cast<std::int64_t>(t) * l->block;
        l->fn(begin, begin + l->block < l->n ? begin + l->block : l->n);
      },
      threads);
}

}  // namespace quarra

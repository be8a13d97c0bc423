#pragma once
// The process-wide queue of background work of the catalogs (their asynchronous view
// optimisations): one worker thread, made on first use and joined at process exit,
// runs the tasks one after the other in the order they were pushed.
//
// A task is identified by the ticket Push hands out, so that its owner can take it
// back before it started, or wait for it while it runs, before freeing what it uses.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace quarra {

class WorkerQueue {
 public:
  using Ticket = std::uint64_t;

  WorkerQueue();
  // Stops taking tasks, lets a running one finish and joins the worker; queued tasks
  // that did not start are dropped.
  ~WorkerQueue();
  WorkerQueue(const WorkerQueue&) = delete;
  WorkerQueue& operator=(const WorkerQueue&) = delete;

  // The queue of the process, made with its worker on the first call.
  static WorkerQueue& Instance();

  Ticket Push(std::function<void()> task);
  // Until no task is queued or running.
  void WaitIdle();
  // The task of `ticket` will not run after this returns: taken out of the queue when
  // it has not started (true), waited for when it is running, nothing when it ran.
  bool Withdraw(Ticket ticket);
  // Tasks pushed and not yet finished.
  std::int64_t Unfinished() const { return unfinished_.load(); }

 private:
  struct Entry {
    Ticket ticket;
    std::function<void()> task;
  };
  void Run();

  std::atomic<bool> running_{true};
  std::deque<Entry> queue_;
  mutable std::mutex mutex_;
  std::condition_variable taskAvailable_;
  std::condition_variable idle_;
  std::atomic<std::int64_t> unfinished_{0};
  Ticket nextTicket_ = 1;
  Ticket current_ = 0;  // the running task's ticket, 0 when none runs
  std::thread worker_;
};

}  // namespace quarra

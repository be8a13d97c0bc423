/*
 * A single worker thread drains a deque of ticketed tasks. Push appends under the mutex and wakes
 * the worker, which runs each task with the mutex released, then lowers the count and signals
 * idle_. WaitIdle and Withdraw sleep on that signal.
 */
#include "engine/registration/views/WorkerQueue.h"

#include <algorithm>
#include <utility>

namespace quarra {

WorkerQueue::WorkerQueue() : worker_([this] { Run(); }) {}

WorkerQueue::~WorkerQueue() {
  {
    std::lock_guard lock(mutex_);
    running_ = false;
  }
  taskAvailable_.notify_all();
  if (worker_.joinable()) worker_.join();
}

WorkerQueue& WorkerQueue::Instance() {
  static WorkerQueue queue;
  return queue;
}

WorkerQueue::Ticket WorkerQueue::Push(std::function<void()> task) {
  Ticket ticket = 0;
  {
    std::lock_guard lock(mutex_);
    ticket = nextTicket_++;
    queue_.push_back({ticket, std::move(task)});
    ++unfinished_;
  }
  taskAvailable_.notify_one();
  return ticket;
}

void WorkerQueue::Run() {
  std::unique_lock lock(mutex_);
  while (true) {
    taskAvailable_.wait(lock, [this] { return !queue_.empty() || !running_; });
    if (!running_) break;
    Entry entry = std::move(queue_.front());
    queue_.pop_front();
    current_ = entry.ticket;
    lock.unlock();
    entry.task();
    // Destroyed while the mutex is still released, so destructors of captured objects may call
    // back into the queue.
    entry.task = nullptr;  // what the task holds goes before its owner hears it finished
    lock.lock();
    current_ = 0;
    --unfinished_;
    idle_.notify_all();
  }
}

void WorkerQueue::WaitIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return unfinished_.load() == 0 || !running_; });
}

bool WorkerQueue::Withdraw(Ticket ticket) {
  std::unique_lock lock(mutex_);
  const auto it = std::find_if(queue_.begin(), queue_.end(), [&](const Entry& e) { return e.ticket == ticket; });
  if (it != queue_.end()) {
    queue_.erase(it);
    --unfinished_;
    idle_.notify_all();
    return true;
  }
  // Run sets current_ under the same lock that pops the entry, so a ticket neither queued nor
  // current has finished or was withdrawn.
  idle_.wait(lock, [&] { return current_ != ticket; });
  return false;
}

}  // namespace quarra

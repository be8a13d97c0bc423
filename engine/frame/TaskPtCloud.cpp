#include "engine/frame/TaskPtCloud.h"

#include <utility>

namespace quarra {

TaskPtCloud::TaskPtCloud(Task kind, int catalogId, std::function<bool()> work)
    : catalog(catalogId), task(kind), function(std::move(work)), done_(completion_.get_future().share()) {}

void TaskPtCloud::Wait() const { done_.wait(); }

bool TaskPtCloud::WaitFor(std::chrono::milliseconds timeout) const {
  return done_.wait_for(timeout) == std::future_status::ready;
}

void TaskPtCloud::Complete() {
  if (completed_.exchange(true)) return;
  completion_.set_value();
}

}  // namespace quarra

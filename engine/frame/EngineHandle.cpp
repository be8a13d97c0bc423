#include "engine/frame/EngineHandle.h"

#include <atomic>

namespace quarra {
namespace {

std::atomic<std::shared_ptr<QuarraAlgorithm>>& Slot() {
  static std::atomic<std::shared_ptr<QuarraAlgorithm>> slot;
  return slot;
}

}  // namespace

std::shared_ptr<QuarraAlgorithm> CurrentEngine() { return Slot().load(); }

std::shared_ptr<QuarraAlgorithm> ExchangeEngine(std::shared_ptr<QuarraAlgorithm> engine) {
  return Slot().exchange(std::move(engine));
}

std::recursive_mutex& ApiMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

}  // namespace quarra

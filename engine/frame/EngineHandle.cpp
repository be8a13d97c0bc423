#include "engine/frame/EngineHandle.h"

#include "engine/core/util/Log.h"
#include "engine/core/config/ParameterManager.h"
#include "engine/core/config/SystemParameters.h"
#include "engine/frame/Logging.h"
#include "engine/frame/StatisticsMonitor.h"
#include "platform/Log.h"

namespace quarra {
namespace {

// The engine still current when the library is unloaded (or the process exits) goes
// away in this destructor. It is taken out under the lock and dropped outside it,
// so the engine's own teardown may still ask for the current engine.
struct EngineSlot {
  std::mutex mutex;
  std::shared_ptr<QuarraAlgorithm> engine;
  ~EngineSlot() {
    std::shared_ptr<QuarraAlgorithm> last;
    {
      std::lock_guard lock(mutex);
      last = std::move(engine);
    }
    last.reset();
  }
};

EngineSlot& Slot() {
  static EngineSlot& slot = []() -> EngineSlot& {
    // Process-wide objects that an engine uses while it goes away are made first, so
    // that they are destroyed after the slot.
    (void)StatisticsMonitor::Instance();
    (void)ParameterSubject::Instance();
    (void)ParameterManager::Instance();
    (void)SystemParameters::Instance();
    (void)log::Get();
    (void)odx::platform::Logger();
    (void)IsLoggingSetUp();
    static EngineSlot made;
    return made;
  }();
  return slot;
}

}  // namespace

std::shared_ptr<QuarraAlgorithm> CurrentEngine() {
  EngineSlot& slot = Slot();
  std::lock_guard lock(slot.mutex);
  return slot.engine;
}

std::shared_ptr<QuarraAlgorithm> ExchangeEngine(std::shared_ptr<QuarraAlgorithm> engine) {
  EngineSlot& slot = Slot();
  std::lock_guard lock(slot.mutex);
  std::swap(slot.engine, engine);
  return engine;
}

std::recursive_mutex& ApiMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

}  // namespace quarra

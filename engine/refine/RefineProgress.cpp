/*
 * Turns per-catalog percentages into one value for the host. Reports rewrite a table under the
 * lock and publish a weighted mean as an atomic target; a single background thread wakes each
 * period, moves its reported value toward that target and calls the callback. The callback and
 * ceiling have to be set before each run, because stopping clears both, and a ceiling of 0 holds
 * the value at 0.
 */
#include "engine/refine/RefineProgress.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace quarra {
namespace {

constexpr std::chrono::milliseconds kCreepPeriod{3000};
constexpr std::chrono::milliseconds kCeilingPeriod{1000};

bool IsBiteCatalog(std::int32_t id) { return id >= 101 && id <= 103; }

void SleepOnSteadyClock(std::chrono::milliseconds period) {
  std::this_thread::sleep_until(std::chrono::steady_clock::now() + period);
}

struct ProgressState {
  std::mutex lock;                             // guards the table and the target computation
  std::map<std::int32_t, std::int32_t> table;  // catalog id -> last percentage
  std::atomic<std::int32_t> target{0};         // read by the thread without the lock
  std::atomic<std::int32_t> reported{0};       // written by the progress thread only
  std::atomic<std::int32_t> ceiling{0};
  std::atomic<RefineProgressCallback> callback{nullptr};
  std::atomic<RefineProgressSleep> sleep{&SleepOnSteadyClock};
  std::atomic<bool> stop{false};
  std::unique_ptr<std::thread> thread;  // touched only by the starting thread
};

ProgressState& State() {
  // Built on first use and destroyed at process exit. A run must be stopped before then, since
  // destroying a joinable std::thread terminates the process.
  static ProgressState state;
  return state;
}

}  // namespace

void SetRefineProgressCallback(RefineProgressCallback callback, int /*startValue*/, int ceiling) {
  ProgressState& s = State();
  s.callback.store(callback);
  s.ceiling.store(ceiling);
}

void SetRefineProgressSleep(RefineProgressSleep sleep) {
  State().sleep.store(sleep ? sleep : &SleepOnSteadyClock);
}

void StartRefineProgress(const std::int32_t* ids, std::int32_t count) {
  ProgressState& s = State();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    s.table.clear();
    bool bite = false;
    for (std::int32_t i = 0; ids && i < count; ++i) {
      s.table[ids[i]] = 0;
      bite = bite || IsBiteCatalog(ids[i]);
    }
    if (bite) s.table[kBiteRegistrationProgressKey] = 0;
  }
  // A second thread would make the value creep twice as fast.
  if (s.thread) return;
  // Must precede the thread's creation: the flag is still true after an earlier stop, and the loop
  // returns at once when it sees it.
  s.stop.store(false);
  s.thread = std::make_unique<std::thread>(&RefineProgressLoop);
}

void ReportRefineProgress(std::int32_t catalogId, std::int32_t percent) {
  ProgressState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.table[catalogId] = percent;
  // The bite registration weighs as four catalogs; a bite catalog's own refine adds
  // 0.3 of its percentage but still counts once in the divisor.
  std::int32_t sum = 0;
  bool bite = false;
  for (const auto& [id, value] : s.table) {
    if (id == kBiteRegistrationProgressKey) {
      sum += 4 * value;
      bite = true;
    } else if (IsBiteCatalog(id)) {
      // Truncates after each bite catalog, not once at the end: two at 5 percent add 1.5, cut to
      // 1, then 2.5, cut to 2.
      sum = static_cast<std::int32_t>(static_cast<double>(sum) + 0.3 * static_cast<double>(value));
    } else {
      sum += value;
    }
  }
  // Never 0, as the reported id was just inserted. With registration at 20, catalog 1 at 50 and
  // catalog 101 at 40, the sum is 80 + 50 + 12 = 142, the divisor 3 + 3 = 6 and the target 23.
  const std::int32_t divisor = static_cast<std::int32_t>(s.table.size()) + (bite ? 3 : 0);
  s.target.store(sum / divisor);
}

void RefineProgressLoop() {
  ProgressState& s = State();
  if (s.stop.load()) return;
  for (;;) {
    const std::int32_t ceiling = s.ceiling.load();
    const std::int32_t reported = s.reported.load();
    s.sleep.load()(reported == ceiling ? kCeilingPeriod : kCreepPeriod);
    const std::int32_t target = s.target.load();
    // The ceiling is read again so that a change made during the sleep counts. From 10 with target
    // 40 the value jumps to 40, then creeps to 41.
    const std::int32_t value = std::min(target > reported ? target : reported + 1, s.ceiling.load());
    s.reported.store(value);
    if (RefineProgressCallback callback = s.callback.load()) callback(value);
    if (s.stop.load()) return;
  }
}

void StopRefineProgress() {
  ProgressState& s = State();
  if (!s.thread) throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                         "StopRefineProgress: no progress thread runs");
  s.stop.store(true);
  // The join comes before the resets, or the loop could store a value over them. The callback runs
  // on that thread, so it must not call this function.
  s.thread->join();
  s.thread.reset();
  s.target.store(0);
  s.reported.store(0);
  s.ceiling.store(0);
  s.callback.store(nullptr);
}

std::int32_t RefineTargetProgress() { return State().target.load(); }

}  // namespace quarra

/*
 * Drives the refinement progress thread without real waiting and checks the values it reports. The
 * thread's sleep is replaced by one that blocks until the test grants a period, and its callback
 * writes into the same global ticker, whose lock and condition variable tie the two threads
 * together. A test sets the callback, starts the progress, steps or reports, and then stops. The
 * ticker has to be released before the stop, as a thread inside the replaced sleep has no timeout
 * of its own.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/refine/RefineProgress.h"
#include "engine/refine/RefineRunState.h"

namespace quarra {
namespace {

using std::chrono::milliseconds;

// Stands in for the progress thread's clock: each period waits until the test lets
// one pass (or all of them, once released), and every period asked for is recorded.
struct Ticker {
  std::mutex lock;
  std::condition_variable changed;
  // Periods granted but not yet used up by the progress thread.
  int ticks = 0;
  bool released = false;
  std::vector<milliseconds> periods;
  std::vector<int> values;
  // The thread each callback ran on, in step with values.
  std::vector<std::thread::id> threads;

  // Also takes back the release that StopTicking leaves behind; otherwise the next progress thread
  // would run freely and Step could not pace it.
  void Reset() {
    std::lock_guard<std::mutex> guard(lock);
    ticks = 0;
    released = false;
    periods.clear();
    values.clear();
    threads.clear();
  }
  // Lets one period pass and returns the value the callback then receives.
  int Step() {
    std::unique_lock<std::mutex> guard(lock);
    // Read under the lock that is held until the wait begins, so the value caused by this tick
    // cannot slip in uncounted.
    const std::size_t before = values.size();
    ++ticks;
    changed.notify_all();
    const bool arrived =
        changed.wait_for(guard, std::chrono::seconds(10), [&] { return values.size() > before; });
    // If no value comes within ten seconds, -999 fails the caller's comparison instead of hanging
    // the test.
    return arrived ? values.back() : -999;
  }
  void Release() {
    std::lock_guard<std::mutex> guard(lock);
    released = true;
    changed.notify_all();
  }
};

Ticker ticker;

void TickSleep(milliseconds period) {
  std::unique_lock<std::mutex> guard(ticker.lock);
  // Recorded before the wait, so the list may already hold the period of a value that has not been
  // reported yet.
  ticker.periods.push_back(period);
  // The condition also covers a tick granted before the thread got here, whose notification nobody
  // was waiting for.
  ticker.changed.wait(guard, [] { return ticker.released || ticker.ticks > 0; });
  // Once released, periods are free and the count stays as it is.
  if (!ticker.released) --ticker.ticks;
  // Wakes a test that waits for the ticks to be used up.
  ticker.changed.notify_all();
}

void RecordProgress(int value) {
  std::lock_guard<std::mutex> guard(ticker.lock);
  ticker.values.push_back(value);
  ticker.threads.push_back(std::this_thread::get_id());
  ticker.changed.notify_all();
}

// The order matters: the release lets a blocked TickSleep return, so the thread can notice the
// stop.
void StopTicking() {
  ticker.Release();
  StopRefineProgress();
}

class RefineProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ticker.Reset();
    SetRefineProgressSleep(&TickSleep);
  }
  void TearDown() override { SetRefineProgressSleep(nullptr); }
};

// Must run before anything sets the state: the state at load.
TEST(RefineRunState, ReadyAtLoadStopAfterTwoReadyAfterZero) {
  EXPECT_FALSE(IsRefineStopRequested(__FILE__, __LINE__));
  SetRefineRunState(kRefineRunStopRequested);
  EXPECT_TRUE(IsRefineStopRequested(__FILE__, __LINE__));
  EXPECT_TRUE(IsRefineStopRequested(nullptr, 0));  // the location has no effect
  SetRefineRunState(kRefineRunReady);
  EXPECT_FALSE(IsRefineStopRequested(__FILE__, __LINE__));
}

TEST_F(RefineProgressTest, TargetIsTheWeightedMeanOfTheReports) {
  struct Report {
    std::int32_t id, percent;
  };
  struct Case {
    const char* name;
    std::vector<std::int32_t> ids;
    std::vector<Report> reports;
    // The targets work out with -1 counting four times and a bite id adding 0.3 of its percentage
    // but a full 1 to the divisor: (100 + 100 + 30 + 400) / 7 = 90, and without the second arch
    // 530 / 6 = 88.
    std::int32_t target;
  } cases[] = {
      {"two arches", {0, 1}, {{0, 50}, {1, 60}}, 55},
      {"arches, bite catalog and bite registration", {0, 1, 101}, {{0, 100}, {1, 100}, {101, 100}, {-1, 100}}, 90},
      {"one arch, bite catalog and bite registration", {0, 101}, {{0, 100}, {101, 100}, {-1, 100}}, 88},
      {"a bite catalog given twice counts once", {101, 101}, {{101, 100}, {-1, 100}}, 86},
      // 4 + 2 + 0.6 + 0.6: each bite step truncates the running sum, 6 / 7.
      {"bite steps truncate the running sum", {0, 101, 102}, {{-1, 1}, {0, 2}, {101, 2}, {102, 2}}, 0},
      {"no ids: the first report makes the divisor 1", {}, {{5, 40}}, 40},
      {"an unknown id adds an entry", {0}, {{0, 50}, {7, 10}}, 30},
      {"the last report of an id counts", {0, 1}, {{0, 90}, {1, 10}, {0, 30}}, 20},
  };
  // No tick is granted before the target is read, so the thread does not get past its first period
  // and the result depends on the reports alone.
  for (const Case& c : cases) {
    StartRefineProgress(c.ids.data(), static_cast<std::int32_t>(c.ids.size()));
    for (const Report& r : c.reports) ReportRefineProgress(r.id, r.percent);
    EXPECT_EQ(RefineTargetProgress(), c.target) << c.name;
    StopTicking();
    ticker.Reset();
  }
}

TEST_F(RefineProgressTest, WithoutReportsCreepsToTheCeilingThenRepeatsItEverySecond) {
  SetRefineProgressCallback(&RecordProgress, 0, 4);
  StartRefineProgress(nullptr, 0);
  std::vector<int> values;
  for (int i = 0; i < 7; ++i) values.push_back(ticker.Step());
  StopTicking();
  EXPECT_EQ(values, (std::vector<int>{1, 2, 3, 4, 4, 4, 4}));
  // Periods asked for before each value: 3 s while below the ceiling, 1 s at it.
  const std::vector<milliseconds> expected{milliseconds(3000), milliseconds(3000), milliseconds(3000),
                                           milliseconds(3000), milliseconds(1000), milliseconds(1000),
                                           milliseconds(1000)};
  // At least, not exactly: the thread may ask for further periods after the seventh value.
  ASSERT_GE(ticker.periods.size(), expected.size());
  EXPECT_EQ(std::vector<milliseconds>(ticker.periods.begin(), ticker.periods.begin() + 7), expected);
  for (std::thread::id id : ticker.threads) EXPECT_NE(id, std::this_thread::get_id());
}

// The value follows 1, 30, 31, 32, 50, 50: it jumps up to a report, creeps by one when the report
// lies behind, and is held at the ceiling of 50 though 80 was reported.
TEST_F(RefineProgressTest, ReportsAreTakenOverClippedAndNeverLowerTheValue) {
  const std::int32_t ids[] = {0};
  SetRefineProgressCallback(&RecordProgress, 0, 50);
  StartRefineProgress(ids, 1);
  EXPECT_EQ(ticker.Step(), 1);
  ReportRefineProgress(0, 30);
  EXPECT_EQ(ticker.Step(), 30);
  ReportRefineProgress(0, 10);  // behind: the value creeps on instead of falling
  EXPECT_EQ(ticker.Step(), 31);
  EXPECT_EQ(ticker.Step(), 32);
  ReportRefineProgress(0, 80);  // above the ceiling
  EXPECT_EQ(ticker.Step(), 50);
  EXPECT_EQ(ticker.Step(), 50);
  StopTicking();
}

TEST_F(RefineProgressTest, StopClearsTheCallbackAndANewStartCountsFromZero) {
  SetRefineProgressCallback(&RecordProgress, 0, 10);
  StartRefineProgress(nullptr, 0);
  ticker.Step();
  ticker.Step();
  StopTicking();
  const std::size_t seen = ticker.values.size();

  // No callback now: the thread runs and reports to nobody.
  ticker.Reset();
  StartRefineProgress(nullptr, 0);
  {
    std::unique_lock<std::mutex> guard(ticker.lock);
    // Set by hand because Step would wait for a value, and without a callback none arrives. The
    // three periods count as used once ticks is back at 0.
    ticker.ticks = 3;
    ticker.changed.notify_all();
    ticker.changed.wait_for(guard, std::chrono::seconds(10), [] { return ticker.ticks == 0; });
  }
  StopTicking();
  EXPECT_TRUE(ticker.values.empty());
  EXPECT_GE(seen, 2u);

  ticker.Reset();
  SetRefineProgressCallback(&RecordProgress, 0, 10);
  StartRefineProgress(nullptr, 0);
  EXPECT_EQ(ticker.Step(), 1);
  StopTicking();
  EXPECT_EQ(RefineTargetProgress(), 0);
}

// The second start must keep the running thread and its callback while it replaces the ids. Had
// the old entry stayed, the target would be (80 + 40) / 2 = 60 rather than 40.
TEST_F(RefineProgressTest, ASecondStartOnlyResetsTheTable) {
  const std::int32_t first[] = {0}, second[] = {1};
  SetRefineProgressCallback(&RecordProgress, 0, 10);
  StartRefineProgress(first, 1);
  ReportRefineProgress(0, 80);
  StartRefineProgress(second, 1);
  ReportRefineProgress(1, 40);
  EXPECT_EQ(RefineTargetProgress(), 40);  // catalog 0 is gone from the table
  // The target of 40 is held at the callback's ceiling of 10.
  EXPECT_EQ(ticker.Step(), 10);
  StopTicking();
  EXPECT_THROW(StopRefineProgress(), std::system_error);  // one thread, stopped once
}

TEST_F(RefineProgressTest, StopWithoutAThreadIsASystemError) {
  EXPECT_THROW(StopRefineProgress(), std::system_error);
}

TEST_F(RefineProgressTest, ReportsFromFourThreadsWhileTheThreadRuns) {
  const std::int32_t ids[] = {0, 1, 3, 4};
  SetRefineProgressCallback(&RecordProgress, 0, 100);
  // Released before the start, so no period blocks and the callbacks interleave with the reports.
  ticker.Release();  // the progress thread runs freely
  StartRefineProgress(ids, 4);
  std::vector<std::thread> workers;
  for (std::int32_t id : ids) {
    workers.emplace_back([id] {
      for (int p = 0; p <= 100; ++p) ReportRefineProgress(id, p);
    });
  }
  for (std::thread& t : workers) t.join();
  // Read after the joins: each id's last report is 100, so the mean is 100 however the threads
  // interleaved.
  EXPECT_EQ(RefineTargetProgress(), 100);
  StopRefineProgress();
  std::lock_guard<std::mutex> guard(ticker.lock);
  ASSERT_FALSE(ticker.values.empty());
  for (std::size_t i = 1; i < ticker.values.size(); ++i) {
    EXPECT_LE(ticker.values[i - 1], ticker.values[i]);
    EXPECT_LE(ticker.values[i], 100);
  }
}

}  // namespace
}  // namespace quarra

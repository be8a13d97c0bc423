/*
 * Checks when the frame counter takes a sample, what rate it reports and how the monitor fans
 * calls out to its registered objects. A frame here is a Start followed by a Record, and a sample
 * falls due once the set interval of records is reached. Rates are checked against bounds from a
 * steady clock read around the calls, so a slow machine widens the bounds instead of failing the
 * test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "engine/frame/StatisticsMonitor.h"

namespace {

void Frame(quarra::IStatistics& s) {
  s.Start();
  s.Record();
}

TEST(GenericStatistics, FirstSampleAtTheTwentiethRecord) {
  quarra::GenericStatistics s;
  s.SetInterval(20);
  s.Reset();
  const auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < 19; ++i) Frame(s);
  EXPECT_TRUE(s.Samples().empty());
  // The sleep sits between records 19 and 20, so the first sample spans at least 40 ms and its
  // rate cannot exceed 20 * 1000 / 40 = 500.
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  Frame(s);
  const double elapsedMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
  ASSERT_EQ(s.Samples().size(), 1u);
  // 20 frames over at least 40 ms and at most the measured span.
  EXPECT_LE(s.Samples()[0].frameRate, 20 * 1000.0 / 40.0);
  // The factor 0.999 leaves room for rounding: a measured 50 ms gives a lower bound of 399.6
  // rather than 400.
  EXPECT_GE(s.Samples()[0].frameRate, 20 * 1000.0 / elapsedMs * 0.999);
  EXPECT_GT(s.Samples()[0].memoryUsageGB, 0.0f);
  // The next sample measures from the last one: 20 frames over no more than the span
  // from just before the first sample to just after the second.
  // The first sample came after the 40 ms sleep.
  for (int i = 0; i < 20; ++i) Frame(s);
  const double secondMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count() - 40.0;
  ASSERT_EQ(s.Samples().size(), 2u);
  EXPECT_GE(s.Samples()[1].frameRate, 20 * 1000.0 / std::max(secondMs, 1e-3) * 0.999);
  EXPECT_GT(s.Finish(), 40.0f);
  EXPECT_EQ(s.TotalFrames(), 40u);
}

TEST(GenericStatistics, ResetFinishAndFreshJson) {
  quarra::GenericStatistics s;
  nlohmann::json fresh;
  s.ToJson(fresh);
  // Parsed values are compared, so key order and white space do not matter.
  EXPECT_EQ(fresh, nlohmann::json::parse(R"j({"GenericStatistics": {"session duration (ms)": 0.0,
      "total frames": 0, "samples": []}})j"));
  // Read before Reset and again after Finish, so the measured span encloses the session.
  const auto before = std::chrono::steady_clock::now();
  s.Reset();
  const float session = s.Finish();
  const double spanMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();
  EXPECT_GE(session, 0.0f);
  EXPECT_LE(session, spanMs + 1e-3);  // the session since Reset, whatever the load
  EXPECT_EQ(s.TotalFrames(), 0u);
}

TEST(GenericStatistics, IntervalZeroTakesNoSample) {
  quarra::GenericStatistics s;
  s.Reset();
  // No interval was set; the frames are still counted though no sample is taken.
  for (int i = 0; i < 40; ++i) Frame(s);
  EXPECT_TRUE(s.Samples().empty());
  EXPECT_EQ(s.FrameCount(), 40);
}

TEST(StatisticsMonitor, DrivesEveryRegisteredObject) {
  auto& monitor = quarra::StatisticsMonitor::Instance();
  // The monitor is one instance for the whole process, so it is emptied before and after to keep
  // the counts independent of other tests.
  monitor.Clear();
  auto a = std::make_shared<quarra::GenericStatistics>();
  auto b = std::make_shared<quarra::GenericStatistics>();
  a->SetInterval(2);
  monitor.Register(a);
  monitor.Register(b);
  monitor.Register(nullptr);
  EXPECT_EQ(monitor.Count(), 2u);
  monitor.ResetAll(0);
  for (int i = 0; i < 4; ++i) {
    monitor.StartAll();
    monitor.RecordAll();
  }
  monitor.FinishAll(0);
  // Interval 2 over four frames gives samples at records 2 and 4.
  EXPECT_EQ(a->Samples().size(), 2u);
  EXPECT_EQ(b->TotalFrames(), 4u);
  monitor.Clear();
  EXPECT_EQ(monitor.Count(), 0u);
}

}  // namespace

/*
 * Drives the frame statistics through begin, end and add, then checks the JSON they produce and
 * the running total. Only AddFrame records a frame, while ids also advance for frames that never
 * reach it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "engine/imaging/RangeImageStatistics.h"

namespace quarra {
namespace {

TEST(RangeImageStatistics, FailedFramesAreCountedButNotRecorded) {
  RangeImageStatistics statistics;
  for (int frame = 1; frame <= 5; ++frame) {
    statistics.BeginFrame();
    statistics.EndFrame();
    if (frame != 2) statistics.AddFrame(100 * frame);
  }
  // The stale key must vanish: ToJson replaces the object rather than adding to it.
  nlohmann::json j = {{"stale", 1}};
  statistics.ToJson(j);
  ASSERT_EQ(j.size(), 1u);
  const nlohmann::json& s = j.at("RangeImageStatistics");
  EXPECT_EQ(s.at("decoded frames"), 4u);
  EXPECT_TRUE(s.at("total duration (ms)").is_number_float());
  const nlohmann::json& frames = s.at("frames");
  ASSERT_EQ(frames.size(), 4u);
  const int ids[] = {1, 3, 4, 5};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(frames[i].at("id"), static_cast<unsigned>(ids[i]));
    EXPECT_TRUE(frames[i].at("id").is_number_unsigned());
    EXPECT_EQ(frames[i].at("points"), 100u * ids[i]);
    EXPECT_GE(frames[i].at("duration (ms)").get<double>(), 0.0);
  }
  // Position 0 is the opening brace, and the library sorts keys by default, so "duration (ms)"
  // comes before "id" and "points".
  EXPECT_EQ(frames[0].dump().find("\"duration (ms)\""), 1u);  // keys in the library's order
}

TEST(RangeImageStatistics, FinishAddsOnTopAndResetEmpties) {
  RangeImageStatistics statistics;
  statistics.BeginFrame();
  // The sleep keeps the measured duration above zero, without which doubling would prove nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  statistics.EndFrame();
  statistics.AddFrame(10);
  const float once = statistics.Finish();
  ASSERT_GT(once, 0.0f);
  // Each Finish adds the recorded durations to the total again, so a second call doubles it.
  EXPECT_FLOAT_EQ(statistics.Finish(), 2.0f * once);
  statistics.Reset();
  EXPECT_EQ(statistics.FrameCount(), 0);
  EXPECT_TRUE(statistics.Frames().empty());
  EXPECT_EQ(statistics.TotalDuration(), 0.0f);
}

}  // namespace
}  // namespace quarra

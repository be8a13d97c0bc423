// Matching statistics: the samples, the summary and the JSON block.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "engine/registration/views/MatchingStatistics.h"

namespace quarra {
namespace {

// Elements 3, 7 and 11 are the translation of a row-major matrix; the rotation stays the identity.
Matrix4x4 At(float x, float y, float z) {
  Matrix4x4 m;
  m[3] = x;
  m[7] = y;
  m[11] = z;
  return m;
}

TEST(MatchingStatistics, NoSampleWritesNoBlock) {
  MatchingStatistics s;
  s.BeginStep();
  s.EndStep();
  nlohmann::json parent = {{"other", 1}};
  s.ToJson(parent);
  EXPECT_EQ(parent, (nlohmann::json{{"other", 1}}));
}

TEST(MatchingStatistics, SamplesCarryTheStepAndAFailedStepSkipsAnId) {
  MatchingStatistics s;
  s.BeginStep();
  s.EndStep();
  // The sample is added after EndStep and takes the id and duration of the step that just ended.
  // Three steps with samples after the first and third give the ids 1 and 3.
  s.AddSample(At(1, 2, 3), 0.75f);
  s.BeginStep();  // a step that registered nothing
  s.EndStep();
  s.BeginStep();
  const float d = s.EndStep();
  EXPECT_GE(d, 0.0f);
  s.AddSample(At(-1, 0, 4), 0.5f);

  nlohmann::json parent;
  s.ToJson(parent);
  const nlohmann::json& block = parent.at("MatchingStatistics");
  EXPECT_EQ(block.at("matched frames"), 2);
  // The total stays 0 until Finish adds up the samples, and Finish is not called here.
  EXPECT_EQ(block.at("total duration (ms)"), 0.0);
  const nlohmann::json& frames = block.at("frames");
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].at("id"), 1);
  EXPECT_EQ(frames[1].at("id"), 3);
  EXPECT_EQ(frames[0].at("view center"), (nlohmann::json{{"x", 1.0}, {"y", 2.0}, {"z", 3.0}}));
  EXPECT_EQ(frames[0].at("inlier ratio (%)"), 0.75);  // the fraction, not a percentage
  EXPECT_EQ(frames[1].at("duration (ms)"), static_cast<double>(d));
}

TEST(MatchingStatistics, SummarizeAddsOnTopUntilReset) {
  MatchingStatistics s;
  for (int i = 0; i < 3; ++i) {
    s.BeginStep();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    s.EndStep();
    s.AddSample(Matrix4x4(), 1.0f);
  }
  float sum = 0.0f;
  for (const MatchingSample& m : s.Samples()) sum += m.duration;
  // Three sleeps of at least 2 ms each.
  EXPECT_GE(sum, 6.0f);
  s.Finish();
  EXPECT_FLOAT_EQ(s.TotalDuration(), sum);
  s.Finish();
  // Finish adds the sum of all samples to the total instead of replacing it, so a second call
  // doubles it.
  EXPECT_FLOAT_EQ(s.TotalDuration(), 2.0f * sum);
  s.Reset();
  EXPECT_EQ(s.TotalDuration(), 0.0f);
  EXPECT_TRUE(s.Samples().empty());
  EXPECT_EQ(s.FrameCount(), 0);
  s.BeginStep();
  s.AddSample(Matrix4x4(), 1.0f);
  // Reset also restarts the ids at 1.
  EXPECT_EQ(s.Samples().front().id, 1);
}

}  // namespace
}  // namespace quarra

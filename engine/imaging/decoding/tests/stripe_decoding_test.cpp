#include "engine/imaging/decoding/StripeDecoding.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/tests/support/LogCapture.h"
#include "engine/imaging/decoding/RangeImageDecoder.h"

namespace quarra {
namespace {

StripePeak Stripe(int row, float col, int label, float code = -1.0f, float strength = 10.0f) {
  StripePeak p;
  p.row = row;
  p.col = col;
  p.code = code;
  p.strength = strength;
  p.width = 80.0f;
  p.label = static_cast<std::int8_t>(label);
  p.valid = 1;
  return p;
}

class StripeDecodingTest : public ::testing::Test {
 protected:
  StripeDecodingTest() {
    calibration_.SelectResolution(544, 240);
    slope_ = calibration_.TangentOfAngle() * calibration_.ProjectorMagnification() / calibration_.CameraMagnification();
    map_.Resize(80, slope_);
  }
  DecodeContext Context() { return DecodeContext{calibration_, tables_, map_, {544, 80}, 3, 6.5f}; }
  // The column of a row where `code` triangulates to depth z (decoded row as it stands).
  float ColumnFor(float code, float z, int row = 40) {
    float lo = 0.0f, hi = 543.0f;
    for (int i = 0; i < 60; ++i) {
      const float mid = 0.5f * (lo + hi);
      // Depth rises with the column for a fixed code.
      (DecodedDepth(calibration_, mid, row, code) < z ? lo : hi) = mid;
    }
    return 0.5f * (lo + hi);
  }

  CalibrationParameters calibration_;
  LineCodeTables tables_;
  StripeMap map_;
  float slope_ = 0.0f;
};

TEST_F(StripeDecodingTest, SlopeAndTables) {
  EXPECT_NEAR(slope_, 2.4286f, 1e-3f);
  EXPECT_EQ(tables_.Codes(0).size(), 4u);
  EXPECT_EQ(tables_.Codes(3).size(), 12u);
  EXPECT_EQ(tables_.Codes(9).back(), 251.5f);
  EXPECT_TRUE(tables_.Codes(10).empty());
  EXPECT_EQ(FinePeriod(250.0f), 41);
  EXPECT_EQ(FinePeriod(6.0f), 1);
}

TEST_F(StripeDecodingTest, LabelTest) {
  struct Case {
    const char* name;
    std::vector<StripePeak> row;
    std::vector<int> valid;
  } cases[] = {
      {"coarse on a label-6 stripe", {Stripe(5, 100, 0), Stripe(5, 101, 6)}, {1, 1}},
      {"coarse without label 6", {Stripe(5, 100, 0), Stripe(5, 130, 6)}, {0, 1}},
      {"coarse beside another coarse", {Stripe(5, 100, 0), Stripe(5, 101, 6), Stripe(5, 104, 1)}, {0, 1, 0}},
      {"medium on a coarse stripe", {Stripe(5, 100, 0), Stripe(5, 100.5f, 3), Stripe(5, 101, 6)}, {1, 0, 1}},
      {"medium pair", {Stripe(5, 100, 3), Stripe(5, 101, 5)}, {1, 1}},
      {"lone medium", {Stripe(5, 100, 4)}, {0}},
      {"a much weaker coarse is crosstalk",
       {Stripe(5, 100, 0, -1, 50), Stripe(5, 101, 6), Stripe(5, 103, 1, -1, 5)},
       {1, 1, 0}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ValidateLabels(c.row, 4.0f * slope_, 2);
    std::vector<int> valid;
    for (const StripePeak& p : c.row) valid.push_back(p.valid);
    EXPECT_EQ(valid, c.valid);
  }
  std::vector<StripePeak> weak{Stripe(5, 100, 0, -1, 2), Stripe(5, 101, 6)};
  ValidateLabels(weak, 4.0f * slope_, 2);
  EXPECT_EQ(weak[0].valid, 1);
  EXPECT_EQ(weak[0].confirmed, 0);  // not stronger than the threshold
}

TEST_F(StripeDecodingTest, CoarseCodeFromTheDepthWindowOnly) {
  // Column where code 112 lies at z = 0: the only code of table 1 in the window.
  const float col = ColumnFor(112.0f, 0.0f);
  // A column where 40 is too far and 112 too near: no candidate at all.
  float empty = -1.0f;
  for (float c = 0.0f; c < 544.0f && empty < 0.0f; c += 1.0f) {
    bool any = false;
    for (float code : tables_.Codes(1)) any |= InDepthWindow(DecodedDepth(calibration_, c, 40, code));
    if (!any) empty = c;
  }
  ASSERT_GE(empty, 0.0f);
  std::vector<StripePeak> list{Stripe(40, col, 1), Stripe(40, col + 0.5f, 6), Stripe(41, empty, 1),
                               Stripe(41, empty + 0.5f, 6)};
  ValidateLabels(list, 4.0f * slope_, 2);
  DecodeCoarseAndMedium(list, Context());
  for (const StripePeak& p : list) {
    if (p.label != 1) continue;
    if (p.row == 40) {
      EXPECT_EQ(p.code, 112.0f);
    } else {
      EXPECT_EQ(p.code, -1.0f);
      for (int period = 0; period < StripeMap::kPeriods; ++period) EXPECT_FALSE(map_.Filled(41, period));
    }
  }
  EXPECT_TRUE(map_.Filled(40, FinePeriod(112.0f)));
}

TEST_F(StripeDecodingTest, PredictionFromNeighbours) {
  map_.Put(10, FinePeriod(40.0f), 100.0f, 40.0f);
  const auto table4 = tables_.Codes(4);
  struct Case {
    const char* name;
    float col;
    bool strict;
    float code;
  } cases[] = {
      // A stripe on its neighbour keeps the neighbour's code.
      {"on the left neighbour", 101.0f, false, 40.0f},
      // More than 2 columns away the neighbour's own code is dropped.
      {"beside the left neighbour", 103.5f, false, -1.0f},
      // One side only: non-strict decodes when the runner-up is 3 times worse.
      {"one-sided, clear", 100.0f + 12.0f * slope_ + 0.5f, false, 28.0f},
      {"one-sided, strict", 100.0f + 12.0f * slope_ + 0.5f, true, -1.0f},
      // Half-way between 28 and 40: the error is too large for a clear answer.
      {"one-sided, unclear", 100.0f + 6.0f * slope_, false, -1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StripePeak p = Stripe(10, c.col, 4);
    map_.PredictCode(p, table4, 13.2f, 0.5f, c.strict);
    EXPECT_EQ(p.code, c.code);
  }
  // A row with no decoded stripe gives no code.
  StripePeak lone = Stripe(11, 150.0f, 4);
  map_.PredictCode(lone, table4, 13.2f, 0.5f, false);
  EXPECT_EQ(lone.code, -1.0f);
  // Between two neighbours: the code that fits both.
  map_.Put(10, FinePeriod(16.0f), 100.0f + 24.0f * slope_, 16.0f);
  StripePeak between = Stripe(10, 100.0f + 12.0f * slope_ + 0.3f, 4);
  map_.PredictCode(between, table4, 13.2f, 0.5f, true);
  EXPECT_EQ(between.code, 28.0f);
}

TEST_F(StripeDecodingTest, GapsCloseAlongStraightColumns) {
  StripeMap map;
  map.Resize(240, slope_);  // window of 4 rows
  for (int r = 0; r < 20; ++r)
    if (r != 7) map.Put(r, 3, 200.0f + 0.5f * r, 22.0f);
  map.Put(30, 5, 100.0f, 34.0f);  // a lone cell: nothing to fit
  // A zig-zag of more than twice the slope does not fit a line.
  for (int r = 40; r < 49; ++r)
    if (r != 44) map.Put(r, 8, r % 2 ? 100.0f : 100.0f + 5.0f * slope_, 52.0f);
  map.FillGaps(0.02f);
  EXPECT_NEAR(map.Column(7, 3), 203.5f, 1e-3f);
  EXPECT_EQ(map.Code(7, 3), 22.0f);
  // Only cells filled before the call feed a fit: past row 22 too few are left.
  EXPECT_TRUE(map.Filled(22, 3));
  EXPECT_FALSE(map.Filled(23, 3));
  EXPECT_FALSE(map.Filled(31, 5));
  EXPECT_FALSE(map.Filled(44, 8));
  EXPECT_FALSE(map.Touched(3));
}

TEST_F(StripeDecodingTest, NearRowsCoverTheTopFortyPercent) {
  // At row step 3 rows 0..31 of 80 are checked; z above row * 3 / 32 + 6.5 goes.
  const float col = ColumnFor(100.0f, 10.0f, 31);
  std::vector<StripePeak> list{Stripe(31, col, 6, 100.0f), Stripe(32, col, 6, 100.0f), Stripe(0, col, 6, 0.0f)};
  CheckNearRows(list, Context());
  EXPECT_EQ(list[0].code, -1.0f);
  EXPECT_EQ(list[0].valid, 0);
  EXPECT_EQ(list[1].code, 100.0f);
  EXPECT_EQ(list[2].valid, 1);  // code 0 is not checked
}

TEST_F(StripeDecodingTest, RegionOfInterestAndMask) {
  // At row step 3 rows 6..73 and columns 68..475 stay.
  std::vector<StripePeak> list{Stripe(5, 200, 7, 40), Stripe(6, 200, 7, 40),  Stripe(73, 200, 7, 40),
                               Stripe(74, 200, 7, 40), Stripe(20, 67.4f, 7, 40), Stripe(20, 67.6f, 7, 40),
                               Stripe(20, 475.4f, 7, 40), Stripe(20, 475.6f, 7, 40)};
  EXPECT_EQ(ApplyRoi(list, Context(), {544, 480}, {408, 408}, 600), 382);
  std::vector<int> valid;
  for (const StripePeak& p : list) valid.push_back(p.valid);
  EXPECT_EQ(valid, (std::vector<int>{0, 1, 1, 0, 0, 1, 1, 0}));

  // The mask is mirrored: decoded column 10 reads mask column 533 of raw row 3 x 3.
  Imagechar_pool mask;
  ASSERT_TRUE(mask.Allocate({544, 240}, {1.0f, 1.0f}));
  std::fill_n(mask.GetData(), mask.GetElementCount(), 1);
  mask.GetData()[9 * 544 + 533] = 0;
  std::vector<StripePeak> b{Stripe(3, 10, 8, 40), Stripe(3, 12, 8, 40), Stripe(4, 10, 8, 40), Stripe(3, 900, 8, 40)};
  EXPECT_EQ(ApplyMask(mask, b, 3, 600), 450);  // 3 kept of 4
  EXPECT_EQ(b[0].valid, 0);
  EXPECT_EQ(b[0].code, -1.0f);
  EXPECT_EQ(b[1].valid + b[2].valid + b[3].valid, 3);
  std::fill_n(mask.GetData(), mask.GetElementCount(), 0);
  std::vector<StripePeak> gone{Stripe(3, 10, 8, 40)};
  EXPECT_EQ(ApplyMask(mask, gone, 3, 600), 600);  // nothing kept
}

TEST_F(StripeDecodingTest, FinePassNeedsStrengthAndValidity) {
  map_.Put(10, FinePeriod(34.0f), 100.0f, 34.0f);
  map_.Put(10, FinePeriod(28.0f), 100.0f + 6.0f * slope_, 28.0f);
  // Label 7 (1 + 6k) at code 31 between the two: strong, weak and invalid records.
  const float col = 100.0f + 3.0f * slope_;
  std::vector<StripePeak> b{Stripe(10, col, 7, -1, 10.0f), Stripe(10, col + 1.0f, 8, -1, 1.0f),
                            Stripe(10, col + 5.0f, 9, 25.0f, 10.0f)};
  b[2].valid = 0;
  DecodeFine(b, Context(), 2.0f);
  EXPECT_EQ(b[0].code, 31.0f);
  EXPECT_EQ(b[1].valid, 0);
  EXPECT_EQ(b[1].code, -1.0f);
  EXPECT_EQ(b[2].code, -1.0f);
}

TEST(RangeImageDecoder, RowStepBelowOneIsRefused) {
  testing::LogCapture log;
  SystemParameters& system = SystemParameters::Instance();
  PatternProcessing processing;
  RangeImageDecoder decoder;
  system.Algorithm().Modify([](AlgorithmParameters& a) { a.rangeImagingVerticalDownsampling = 0; });
  EXPECT_FALSE(decoder.Initialize(system, processing));
  EXPECT_EQ(decoder.RowStep(), 3);
  EXPECT_EQ(log.Count("row step 0 refused"), 1);
  system.Algorithm().Modify([](AlgorithmParameters& a) { a.rangeImagingVerticalDownsampling = 2; });
  decoder.Update(system, processing);
  EXPECT_EQ(decoder.RowStep(), 2);
  system.Algorithm().Modify([](AlgorithmParameters& a) { a.rangeImagingVerticalDownsampling = -4; });
  decoder.Update(system, processing);
  EXPECT_EQ(decoder.RowStep(), 2);
  EXPECT_EQ(decoder.MinimumPointCount(), 600);
  // Images of the wrong count are refused with an empty depth image.
  Imagechar_pool mask;
  EXPECT_FALSE(decoder.Decode({}, mask, nullptr, false, [] { return false; }));
  EXPECT_EQ(decoder.GetDepthImage().GetElementCount(), 0u);
}

}  // namespace
}  // namespace quarra

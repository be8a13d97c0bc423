/*
 * Checks how decoded stripes become grid points, how normals are built from neighbouring cells,
 * and how small groups of points are removed. The WritePoint tests project a known point to a
 * stripe and read back the cell it lands in; the others write cells directly through At and then
 * run a single pass over the grid. Throughout, a weight of 0 means that a cell holds no point.
 */
#include "engine/imaging/decoding/DepthImageBuilder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quarra {
namespace {

class DepthImageBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    system_.Calibration().SelectResolution(544, 240);
    // A step of 3 turns the 240 raw rows into the 80 grid rows passed to Init below, and StripeAt
    // divides by the same 3; the three must change together.
    system_.Algorithm().Modify([](AlgorithmParameters& a) { a.rangeImagingVerticalDownsampling = 3; });
    ASSERT_TRUE(builder_.Init(42, 4, 80, system_, 11.0f));
  }

  // A decoded stripe whose raw pixel sees the point p.
  StripePeak StripeAt(const Point3f& p) {
    // Rounding to a decoded row shifts the point slightly: raw row 100 gives 33.3, hence row 33,
    // which is raw row 99. The tests therefore compare x and z with a tolerance.
    float col, row, code;
    system_.Calibration().Project(p, col, row, code);
    StripePeak s;
    s.row = static_cast<int>(std::lround(row / 3.0f));
    s.col = col;
    s.code = code;
    s.label = 6;
    s.valid = 1;
    return s;
  }

  // One instance shared by the whole process, so settings outlive a test; SetUp sets the
  // resolution and row step again before each one.
  SystemParameters& system_ = SystemParameters::Instance();
  DepthImageBuilder builder_;
};

TEST_F(DepthImageBuilderTest, WritePointSkipsDeepAndLateralOutliers) {
  struct Case {
    Point3f p;
    bool written;
  } cases[] = {
      {{0.0f, 0.0f, 0.0f}, true},
      {{0.0f, 0.0f, 11.5f}, false},  // beyond the depth bound
      {{6.0f, 6.5f, 0.0f}, true},    // outside both strips, inside the square
      {{8.0f, 7.0f, 0.0f}, false},
      {{-4.5f, 6.8f, 0.0f}, true},   // inside the x strip
  };
  int column = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.p.x << ", " << c.p.y << ", " << c.p.z);
    const StripePeak s = StripeAt(c.p);
    // The grid column is split into a group of four and a place within it: column 4 becomes 1 and
    // 0. Each case has its own column, so no case reads a cell written by another.
    builder_.WritePoint(s, column / 4, column % 4, nullptr, true);
    const DepthPoint& cell = builder_.At(s.row, column);
    EXPECT_EQ(cell.weight, c.written ? 1.0f : 0.0f);
    if (c.written) {
      EXPECT_NEAR(cell.x, c.p.x, 0.15f);
      EXPECT_NEAR(cell.z, c.p.z, 0.05f);
      EXPECT_EQ(cell.r, 255);
      EXPECT_EQ(cell.label, 6);
    }
    ++column;
  }
}

TEST_F(DepthImageBuilderTest, WritePointTakesThePixelColour) {
  ImageRgb color;
  ASSERT_TRUE(color.Allocate({544, 240}, {1.0f, 1.0f}));
  StripePeak s = StripeAt({1.0f, 1.0f, 0.0f});
  // The colour is expected from raw row 3 x s.row and the column cut down, not rounded: 200.7
  // reads pixel 200.
  color.GetData()[static_cast<std::size_t>(s.row * 3) * 544 + static_cast<int>(s.col)] = Rgb{10, 20, 30};
  builder_.WritePoint(s, 5, 1, &color, true);
  // Group 5, place 1 is column 5 x 4 + 1 = 21; likewise 6 and 1 give column 25 below.
  const DepthPoint& cell = builder_.At(s.row, 21);
  EXPECT_EQ(cell.r, 10);
  EXPECT_EQ(cell.g, 20);
  EXPECT_EQ(cell.b, 30);
  // No code, or invalid: nothing written.
  s.valid = 0;
  builder_.WritePoint(s, 6, 1, &color, true);
  EXPECT_EQ(builder_.At(s.row, 25).weight, 0.0f);
}

// Cells set by hand: a flat patch at z, every cell a point.
void Fill(DepthImageBuilder& b, int row0, int col0, int rows, int cols, float z) {
  for (int r = row0; r < row0 + rows; ++r)
    for (int c = col0; c < col0 + cols; ++c) {
      DepthPoint& p = b.At(r, c);
      // Starts from a default point, whose weight counts as filled, so nothing of an earlier fill
      // remains in the cell.
      p = DepthPoint{};
      p.x = 0.1f * c;
      p.y = 0.1f * r;
      p.z = z;
    }
}

int Points(DepthImageBuilder& b, int row0, int col0, int rows, int cols) {
  int n = 0;
  for (int r = row0; r < row0 + rows; ++r)
    for (int c = col0; c < col0 + cols; ++c) n += b.At(r, c).weight > 0.0f;
  return n;
}

TEST_F(DepthImageBuilderTest, NormalsFromGridTrianglesAndIsolatedPointsDropped) {
  Fill(builder_, 10, 10, 6, 6, 1.0f);
  Fill(builder_, 40, 100, 1, 1, 1.0f);
  builder_.ComputeNormals();
  EXPECT_EQ(Points(builder_, 10, 10, 6, 6), 36);
  const DepthPoint& p = builder_.At(12, 12);
  // Only the size of nz is checked, so the normal may point either way along z.
  EXPECT_NEAR(std::fabs(p.nz), 1.0f, 1e-5f);
  EXPECT_NEAR(p.nx * p.nx + p.ny * p.ny + p.nz * p.nz, 1.0f, 1e-5f);
  EXPECT_EQ(builder_.At(40, 100).weight, 0.0f);
}

TEST_F(DepthImageBuilderTest, NormalsDoNotDependOnWhereThePatchLies) {
  // A curved patch, and the same patch two rows lower (the triangles repeat every two
  // rows): the grid is worked in blocks of rows, and no block edge may show.
  auto curved = [](DepthImageBuilder& b, int row0) {
    for (int r = 0; r < 30; ++r)
      for (int c = 0; c < 20; ++c) {
        DepthPoint& p = b.At(row0 + r, 30 + c);
        p = DepthPoint{};
        // Coordinates come from the position within the patch, not the grid row, so both builders
        // get identical inputs and the results can be compared exactly.
        p.x = 0.1f * static_cast<float>(c);
        p.y = 0.1f * static_cast<float>(r);
        p.z = 0.01f * static_cast<float>(r * r + 2 * c * c);
      }
  };
  DepthImageBuilder other;
  ASSERT_TRUE(other.Init(42, 4, 80, system_, 11.0f));
  curved(builder_, 3);
  curved(other, 5);
  builder_.ComputeNormals();
  other.ComputeNormals();
  for (int r = 0; r < 30; ++r)
    for (int c = 0; c < 20; ++c) {
      const DepthPoint& a = builder_.At(3 + r, 30 + c);
      const DepthPoint& b = other.At(5 + r, 30 + c);
      ASSERT_EQ(a.weight, b.weight) << r << "," << c;
      ASSERT_EQ(a.nx, b.nx) << r << "," << c;
      ASSERT_EQ(a.ny, b.ny) << r << "," << c;
      ASSERT_EQ(a.nz, b.nz) << r << "," << c;
    }
}

TEST_F(DepthImageBuilderTest, SmallClustersGoAtTheMinimumSize) {
  Fill(builder_, 10, 10, 8, 10, 0.0f);  // 80 points
  Fill(builder_, 30, 10, 8, 10, 0.0f);
  // Empties the last corner cell, row 30 + 7 and column 10 + 9, leaving the patch connected but
  // one point short of the minimum of 80.
  builder_.At(37, 19).weight = 0.0f;    // 79 points
  Fill(builder_, 50, 10, 8, 10, 0.0f);  // 80 points, but split by a step in depth
  // Overwrites the right half at z = 0.5: the step exceeds the 0.3 limit, leaving two groups of
  // 40, each too small.
  Fill(builder_, 50, 15, 8, 5, 0.5f);
  builder_.RemoveSmallClusters(0.3f, 240 / 3);
  EXPECT_EQ(Points(builder_, 10, 10, 8, 10), 80);
  EXPECT_EQ(Points(builder_, 30, 10, 8, 10), 0);
  EXPECT_EQ(Points(builder_, 50, 10, 8, 10), 0);
}

TEST_F(DepthImageBuilderTest, UnseededBorderCellsCountTogether) {
  // Border rows no interior seed reaches: 45 + 40 cells form one group.
  Fill(builder_, 0, 0, 1, 45, 0.0f);
  Fill(builder_, 79, 100, 1, 40, 5.0f);
  builder_.RemoveSmallClusters(0.3f, 80);
  EXPECT_EQ(Points(builder_, 0, 0, 1, 45) + Points(builder_, 79, 100, 1, 40), 85);
  // 79 of them: all go together.
  for (int c = 100; c < 106; ++c) builder_.At(79, c).weight = 0.0f;
  // Six cells were emptied, leaving 45 + 34 = 79. The grid can be reused because the first call
  // removed nothing.
  builder_.RemoveSmallClusters(0.3f, 80);
  EXPECT_EQ(Points(builder_, 0, 0, 1, 45) + Points(builder_, 79, 100, 1, 40), 0);
}

}  // namespace
}  // namespace quarra

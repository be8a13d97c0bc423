#include <gtest/gtest.h>

#include <cmath>

#include "engine/finishing/direction/ShapeFitEquations.h"

namespace quarra {
namespace {

constexpr int kN = ShapeFitEquations::kMaskSize;

struct Mask {
  Imagechar_pool image;
  explicit Mask(float spacing = 1.0f) {
    image.Allocate({kN, kN}, {spacing, spacing});
    std::fill(image.GetData(), image.GetData() + kN * kN, 0);
  }
  void Set(int row, int column) { image.GetData()[column + kN * row] = 255; }
};

TEST(ShapeFitEquations, AnEmptyMaskCostsOnlyTheRegularisation) {
  Mask m;
  ShapeFitEquations e(&m.image);
  e.BuildCorrespondences(5);
  EXPECT_EQ(e.x.Get(2), 64.0);
  EXPECT_EQ(e.x.Get(3), 42.0);
  EXPECT_EQ(e.residuals.Size(), 16384u);
  e.regularizationWeight = 1e-3;
  EXPECT_DOUBLE_EQ(e.Evaluate(), 1e-3 * (64.0 * 64.0 + 42.0 * 42.0));
  EXPECT_EQ(e.dataCost, 0.0);
  float score = -1;
  e.CurveLengthOnMask(score);
  EXPECT_EQ(score, 0.0f);
}

TEST(ShapeFitEquations, ResidualsMeasureAlongTheParabolaAxis) {
  Mask m;
  m.Set(64 + 10, 64 + 3);  // u = 10, w = 3
  ShapeFitEquations e(&m.image);
  e.BuildCorrespondences(5);
  e.Invalidate();
  e.ComputeResiduals();
  // Heading 0: X = u, Y = w; residual² = (Y - 64 X² / 4096)² / 4096.
  const double d = 3.0 - 64.0 * 100.0 / 4096.0;
  EXPECT_NEAR(e.residuals.Get(kN * 74 + 67), std::sqrt(d * d / 4096.0), 1e-12);
  // x3 moves only the regularisation.
  e.regularizationWeight = 1e-4;
  const double before = e.Evaluate(), data = e.dataCost;
  e.x.At(3) = 10.0;
  e.Invalidate();
  const double after = e.Evaluate();
  EXPECT_EQ(e.dataCost, data);
  EXPECT_NEAR(before - after, 1e-4 * (42.0 * 42.0 - 100.0), 1e-12);
}

TEST(ShapeFitEquations, RotationAddsAHalfTurnOnlyForNegativeCurvature) {
  auto rotation = [](double x2, double x4) {
    Mask m;
    ShapeFitEquations e(&m.image);
    e.BuildCorrespondences(5);
    e.x.At(2) = x2;
    e.x.At(4) = x4;
    Matrix4x4 r;
    EXPECT_TRUE(e.ToRotation(r));
    return r;
  };
  const double heading = 10.0;  // 0.5 rad
  const Matrix4x4 straight = rotation(0.0, heading);
  EXPECT_NEAR(straight(0, 0), std::cos(0.5), 1e-6);
  EXPECT_NEAR(straight(1, 0), std::sin(0.5), 1e-6);
  const Matrix4x4 a = rotation(-64.0, heading), b = rotation(64.0, heading + 3.141592 / 0.05);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], 1e-5) << i;
  EXPECT_NEAR(a(0, 0), -std::cos(0.5), 1e-5);
}

TEST(ShapeFitEquations, CurveSamplesJustBelowTheMaskTestColumnZero) {
  // Heading 0 and no curvature: the curve runs down the rows at column x1. With x1 =
  // -64.5 every sample's column lies between -1 and 0 after adding 64 and is
  // truncated to column 0.
  Mask m(0.5f);
  for (int r = 0; r < kN; ++r) m.Set(r, 0);
  ShapeFitEquations e(&m.image);
  e.BuildCorrespondences(5);
  e.x.At(1) = -64.5;
  e.x.At(2) = 0.0;
  float score = 0;
  e.CurveLengthOnMask(score);
  // Samples X = -64..63 land on rows 0..127, each one row (0.5 units) from the last.
  EXPECT_NEAR(score, std::sqrt(0.5f * 0.5f) * 0.5f * 128.0f, 1e-4);
  e.x.At(1) = -65.5;  // below -1: off the mask
  e.CurveLengthOnMask(score);
  EXPECT_EQ(score, 0.0f);
}

}  // namespace
}  // namespace quarra

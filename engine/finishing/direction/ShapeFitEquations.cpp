/*
 * Fits a parabola to a mask's marked pixels by least squares, then reads a heading and a curve
 * length from the solution. BuildCorrespondences has to run first, because it sizes the unknowns
 * and residuals that the other steps check before use. The residuals take pixels into the
 * parabola's own axes, and the length sampling applies the inverse of that same rotation and
 * shift.
 */
#include "engine/finishing/direction/ShapeFitEquations.h"

#include <cmath>

namespace quarra {

void ShapeFitEquations::BuildCorrespondences(uint32_t n) {
  TEquationsQuadsum<double>::BuildCorrespondences(n);
  if (x.Size() > 3) {
    // Start from a curved shape: 64 gives Y = X² / 64, so Y reaches 64 at X = 64.
    x.At(2) = 64.0;
    x.At(3) = 42.0;
  }
  residuals.Resize(kMaskSize * kMaskSize);
}

double ShapeFitEquations::Evaluate() { return TEquationsQuadsum<double>::Evaluate(); }

void ShapeFitEquations::ComputeResiduals() {
  // After changing x, call Invalidate first, or the old residuals are kept.
  if (residualsReady) return;
  residuals.SetZero();
  const unsigned char* m = mask_ ? mask_->GetData() : nullptr;
  if (!m || x.Size() < kParameterCount || residuals.Size() < kMaskSize * kMaskSize) return;
  const double theta = 0.05 * x.Get(4);
  const double c = std::cos(theta), s = std::sin(theta);
  const double x0 = x.Get(0), x1 = x.Get(1), x2 = x.Get(2);
  for (int l = 0; l < kMaskSize; ++l)
    for (int i = 0; i < kMaskSize; ++i) {
      const unsigned char p = m[i + kMaskSize * l];
      if (p == 0) continue;
      const double u = l - 64, w = i - 64;
      const double X = (u - x0) * c - (w - x1) * s;
      const double Y = (u - x0) * s + (w - x1) * c;
      const float v = static_cast<float>(p) / 255.0f;
      const double d = Y - x2 * X * X / 4096.0;
      // The mask value sits inside the root, so the squared residual is weighted linearly by p /
      // 255. At the starting values, a pixel of 255 with u = 10 and w = 3 gives d = 3 - 1.5625 =
      // 1.4375 and a residual of 1.4375 / 64.
      residuals.At(static_cast<uint32_t>(kMaskSize * l + i)) = std::sqrt(d * d / 4096.0 * v);
    }
  residualsReady = true;
}

bool ShapeFitEquations::ToRotation(Matrix4x4& matrix) const {
  if (x.Size() < kParameterCount) return false;
  double theta = 0.05 * x.Get(4);
  if (x.Get(2) < 0) theta += 3.141592;
  matrix.Rotate(static_cast<float>(theta / 3.141592 * 180.0), 0.0f, 0.0f, 1.0f);
  return true;
}

void ShapeFitEquations::CurveLengthOnMask(float& score) const {
  score = 0.0f;
  const unsigned char* m = mask_ ? mask_->GetData() : nullptr;
  if (!m || x.Size() < kParameterCount) return;
  const double theta = 0.05 * x.Get(4);
  const double c = std::cos(theta), s = std::sin(theta);
  const double x0 = x.Get(0), x1 = x.Get(1), x2 = x.Get(2);
  const double s0 = mask_->GetSpacing()[0], s1 = mask_->GetSpacing()[1];
  double sum = 0.0, previousRow = 0.0, previousCol = 0.0;
  // X = -65 only seeds the previous point. Each of the 128 later samples adds the segment leading
  // to it when it lands on a marked pixel.
  for (int X = -65; X <= 63; ++X) {
    const double Y = x2 * X * X / 4096.0;
    const double row = Y * s + X * c + x0;
    const double col = Y * c - X * s + x1;
    if (X > -65) {
      // Truncation toward zero: a sample just below -64 still tests row or column 0.
      const int r = static_cast<int>(row + 64.0), k = static_cast<int>(col + 64.0);
      if (r >= 0 && r < kMaskSize && k >= 0 && k < kMaskSize && m[k + kMaskSize * r] != 0)
        sum += std::sqrt(((col - previousCol) * s1) * ((col - previousCol) * s1) +
                         ((row - previousRow) * s0) * ((row - previousRow) * s0));
    }
    previousRow = row;
    previousCol = col;
  }
  score = static_cast<float>(std::sqrt(s0 * s1) * sum);
}

}  // namespace quarra

#pragma once
// The arch shape fit: a rotated, shifted parabola fitted by least squares to the
// marked pixels of a 128 × 128 footprint mask. Unknowns: the vertex offset from the
// mask centre in rows and columns, the curvature (Y = x2 · X² / 4096), a value that
// takes part only in the regularisation, and the heading in units of 0.05 rad.
#include "engine/core/geometry/Matrix4x4.h"
#include "engine/core/memory/ImageTypes.h"
#include "engine/core/numerics/TEquationsQuadsum.h"

namespace quarra {

class ShapeFitEquations : public TEquationsQuadsum<double> {
 public:
  static constexpr int kMaskSize = 128;
  static constexpr int kParameterCount = 5;

  // The mask stays the caller's.
  explicit ShapeFitEquations(const Imagechar_pool* mask) : mask_(mask) {}
  ~ShapeFitEquations() override = default;

  // The framework's sizing, then x2 = 64, x3 = 42 and one residual per mask pixel.
  void BuildCorrespondences(uint32_t n) override;
  double Evaluate() override;
  void UpdateModel() override {}
  void ComputeResiduals() override;

  // matrix × the rotation by the heading about z (a half turn more when the parabola
  // opens towards -Y). True.
  bool ToRotation(Matrix4x4& matrix) const;
  // Length of the fitted curve over marked pixels, in the mask's units.
  void CurveLengthOnMask(float& score) const;

 private:
  const Imagechar_pool* mask_;
};

}  // namespace quarra

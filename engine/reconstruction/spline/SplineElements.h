#pragma once
// The element form of one depth-d B-spline along one axis: per cell the integer
// weights of the three canonical quadratic pieces (BSplinePiece 0, 1, 2) there, over a
// common denominator. Exact integer arithmetic lets the operator integrals avoid
// quadrature.
#include <array>
#include <cstdint>
#include <vector>

namespace quarra::poisson {

struct SplineElements {
  std::vector<std::array<std::int32_t, 3>> cells;
  std::int32_t denominator = 1;

  SplineElements() = default;
  // The function of offset o on r cells; for b != 0 its copies mirrored at the faces
  // (and their translates by 2r) are added with weight b; then the first and last
  // `clear` cells are zeroed.
  SplineElements(int r, int o, int b, int clear);

  // Adds b to the coefficients the function of offset o reaches inside [0, r), then
  // repeats one period (2r) further to the left or right while anything was reached.
  void AddLeftReflection(int o, int b);
  void AddRightReflection(int o, int b);

  // The same function on twice the cells (denominator x 4).
  SplineElements UpSample() const;
  int Resolution() const { return static_cast<int>(cells.size()); }
};

// Derivative elements: per cell the weights of the linear pieces x and 1 - x.
struct SplineDerivativeElements {
  std::vector<std::array<std::int32_t, 2>> cells;
  std::int32_t denominator = 1;
};
SplineDerivativeElements DifferentiateElements(const SplineElements& e);

}  // namespace quarra::poisson

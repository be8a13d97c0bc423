#pragma once
#include <array>
#include <vector>

#include "pedestal/model/SISLCurve.h"

// The pedestal builder's curves, all in three dimensions.

// A curve of the given order whose control vertices are the points (open, or
// closed on the first point). On failure `out` is left as it was.
bool MakeControlCurve(CurveHandle& out, const std::vector<std::array<double, 3>>& points, int order, bool closed);

// Position (and first derivative when asked) at the fraction f of the knot range.
// False for an empty handle or a failed evaluation.
bool EvaluateCurveAt(const CurveHandle& curve, double f, std::array<double, 3>& position,
                     std::array<double, 3>* derivative = nullptr);

// Cubic Hermite curve through the points with the directions of the given
// derivatives (unit length), over chord-length parameters. False when the
// lists differ in length or the curve cannot be made; `out` is then unchanged.
bool MakeHermiteCurve(CurveHandle& out, const std::vector<std::array<double, 3>>& points,
                      const std::vector<std::array<double, 3>>& derivatives);

#pragma once
// Where the iso-surface crosses one cell edge.
#include <array>

#include "engine/reconstruction/poisson/OctNode.h"

namespace quarra::poisson {

// The crossing's parameter t in [0, 1] along an edge of width w with values x0, x1 at
// its low and high end and gradient components g0, g1 along it: the root of a
// quadratic through both values whose end slopes are rescaled to fit, or the linear
// root without gradients (or when the quadratic has no root on the edge). A root
// outside [0, 1] is clamped with a warning line.
double EdgeRootParameter(double x0, double x1, double g0, double g1, double width, double isoValue, bool useGradients);

// The crossing on a face edge (square edge numbering) of the node's face on slice
// `slice` (a z plane of the node's depth), in unit-cube coordinates.
std::array<double, 3> SliceEdgeRoot(const OctNode& node, int squareEdge, int slice, double x0, double x1, double g0,
                                    double g1, double isoValue, bool useGradients);
// The crossing on the vertical edge at square corner (cx + 2cy) of the node.
std::array<double, 3> VerticalEdgeRoot(const OctNode& node, int squareCorner, double x0, double x1, double g0, double g1,
                                       double isoValue, bool useGradients);

}  // namespace quarra::poisson

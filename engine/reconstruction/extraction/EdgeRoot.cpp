/*
 * Finds where the iso-value is reached along a cell edge and turns that into a point of the unit
 * cube. Both point functions take the cell width from the node, get the fraction t from
 * EdgeRootParameter and add t widths along the edge's axis, while the other two coordinates stay
 * on lattice planes.
 */
#include "engine/reconstruction/extraction/EdgeRoot.h"

#include "engine/reconstruction/poisson/Console.h"
#include "engine/reconstruction/poisson/CubeIndex.h"
#include "engine/reconstruction/spline/PolynomialRoots.h"

namespace quarra::poisson {

double EdgeRootParameter(double x0, double x1, double g0, double g1, double width, double isoValue, bool useGradients) {
  double d0 = g0 * width, d1 = g1 * width;
  double t = 0;
  int inside = 0;
  if (useGradients) {
    // Scaling both slopes so that their mean is x1 - x0 makes the quadratic reach x1 at t = 1.
    // With x0 = -1, x1 = 3, d0 = 1, d1 = 3, s is 2 and the polynomial is -1 + 2t + 2t², whose root
    // on the edge for iso-value 0 is about 0.366.
    const double s = (x1 - x0) / ((d0 + d1) / 2);
    d0 *= s;
    d1 *= s;
    Polynomial<2> p;
    p.c = {x0, d0, 3 * (x1 - x0) - d1 - 2 * d0};
    double roots[2];
    const int n = SolvePolynomialEquals(p, isoValue, 1e-6, roots);
    double sum = 0;
    for (int i = 0; i < n; ++i)
      if (roots[i] >= 0 && roots[i] <= 1) {
        sum += roots[i];
        ++inside;
      }
    // Two roots on the edge are averaged, since the edge can hold only one vertex.
    if (inside) t = sum / inside;
  }
  // Linear crossing, which needs x0 and x1 to differ: -1 and 3 with iso-value 0 give 0.25.
  if (!inside) t = (x0 - isoValue) / (x0 - x1);
  if (t < 0 || t > 1) {
    ConsoleErr("[WARNING] Bad average root: {:f}\n", t);
    ConsoleErr("\t({:f} {:f}) , ({:f} {:f}) ({:f})\n", x0, x1, d0, d1, isoValue);
    t = t < 0 ? 0.0 : 1.0;
  }
  return t;
}

std::array<double, 3> SliceEdgeRoot(const OctNode& node, int squareEdge, int slice, double x0, double x1, double g0,
                                    double g1, double isoValue, bool useGradients) {
  double centre[3], w = 0;
  node.CentreAndWidth(centre, w);
  const double t = EdgeRootParameter(x0, x1, g0, g1, w, isoValue, useGradients);
  int orientation = 0, side = 0;
  FactorSquareEdge(squareEdge, orientation, side);
  // z comes from `slice` alone, so the node's own z offset plays no part.
  std::array<double, 3> p{node.Offset(0) * w, node.Offset(1) * w, slice * w};
  const int along = orientation, across = 1 - orientation;
  p[static_cast<std::size_t>(along)] += t * w;
  p[static_cast<std::size_t>(across)] += side * w;
  return p;
}

std::array<double, 3> VerticalEdgeRoot(const OctNode& node, int squareCorner, double x0, double x1, double g0, double g1,
                                       double isoValue, bool useGradients) {
  double centre[3], w = 0;
  node.CentreAndWidth(centre, w);
  const double t = EdgeRootParameter(x0, x1, g0, g1, w, isoValue, useGradients);
  int cx = 0, cy = 0;
  FactorSquareCorner(squareCorner, cx, cy);
  return {(node.Offset(0) + cx) * w, (node.Offset(1) + cy) * w, (node.Offset(2) + t) * w};
}

}  // namespace quarra::poisson

/*
 * Builds the linear and quadratic spline pieces, the latter by integrating the former.
 */
#include "engine/reconstruction/spline/Polynomial.h"

namespace quarra::poisson {

Polynomial<1> LinearPiece(int i) {
  Polynomial<1> p;
  if (i == 0) {
    p.c = {0.0, 1.0};
  } else {
    p.c = {1.0, -1.0};
  }
  return p;
}

Polynomial<2> BSplinePiece(int i) {
  Polynomial<2> p;
  if (i > 0) {
    const Polynomial<2> q = LinearPiece(i - 1).Integral();
    // q(1) - q(x) is the part of piece i - 1 beyond x.
    p = p - q;
    p.c[0] += q(1.0);
  }
  if (i < 2) p += LinearPiece(i).Integral();
  return p;
}

}  // namespace quarra::poisson

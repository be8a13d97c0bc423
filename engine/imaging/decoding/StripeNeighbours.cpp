/*
 * The scalar search runs ScanLeft before ScanRight, since the right scan passes over the cell held
 * in r.left; a cell exactly at col goes left first.
 */
#include "engine/imaging/decoding/StripeNeighbours.h"

#include "platform/Os.h"

namespace quarra::stripe_neighbours {

Neighbours FindScalar(const float* codes, const float* columns, int n, float col) {
  Neighbours r;
  ScanLeft(codes, columns, 0, n, col, r);
  ScanRight(codes, columns, 0, n, col, r);
  return r;
}

Neighbours Find(const float* codes, const float* columns, int n, float col) {
  return os::HasAvx() ? FindAvx(codes, columns, n, col) : FindScalar(codes, columns, n, col);
}

}  // namespace quarra::stripe_neighbours

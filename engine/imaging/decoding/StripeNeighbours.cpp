#include "engine/imaging/decoding/StripeNeighbours.h"

#include "platform/Os.h"

namespace quarra::stripe_neighbours {

Neighbours FindScalar(const float* codes, const float* columns, int n, float col) {
  Neighbours r;
  float e = 0.0f, d = 0.0f;
  for (int p = 0; p < n; ++p) {
    if (!(codes[p] >= 0.0f)) continue;
    const float c = columns[p];
    if (c <= col && (r.left < 0 || c > e)) {
      r.left = p;
      e = c;
    }
  }
  for (int p = 0; p < n; ++p) {
    if (p == r.left || !(codes[p] >= 0.0f)) continue;
    const float c = columns[p];
    if (c >= col && (r.right < 0 || c < d)) {
      r.right = p;
      d = c;
    }
  }
  return r;
}

Neighbours Find(const float* codes, const float* columns, int n, float col) {
  return os::HasAvx() ? FindAvx(codes, columns, n, col) : FindScalar(codes, columns, n, col);
}

}  // namespace quarra::stripe_neighbours

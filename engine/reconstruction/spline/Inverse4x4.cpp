#include "engine/reconstruction/spline/Inverse4x4.h"

namespace quarra::poisson {
namespace {
// Determinant of the 3x3 minor of m without row r and column c.
double Minor(const double m[16], int r, int c) {
  int rows[3], cols[3];
  for (int i = 0, k = 0; i < 4; ++i)
    if (i != r) rows[k++] = i;
  for (int i = 0, k = 0; i < 4; ++i)
    if (i != c) cols[k++] = i;
  auto at = [&](int i, int j) { return m[4 * rows[i] + cols[j]]; };
  return at(0, 0) * (at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1)) -
         at(0, 1) * (at(1, 0) * at(2, 2) - at(1, 2) * at(2, 0)) +
         at(0, 2) * (at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0));
}
}  // namespace

void Inverse4x4(const double m[16], double out[16]) {
  double det = 0;
  for (int r = 0; r < 4; ++r) det += ((r & 1) ? -1.0 : 1.0) * m[4 * r] * Minor(m, r, 0);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      const double cofactor = (((r + c) & 1) ? -1.0 : 1.0) * Minor(m, r, c);
      out[4 * c + r] = cofactor / det;  // adjugate: transpose of the cofactors
    }
}

}  // namespace quarra::poisson

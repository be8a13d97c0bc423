#pragma once
// Inverse of a 4x4 double matrix (row-major) by cofactors, the determinant expanded
// along the first column. No zero-determinant test: the reconstruction only inverts
// scale-and-translate transforms.

namespace quarra::poisson {

void Inverse4x4(const double m[16], double out[16]);

}  // namespace quarra::poisson

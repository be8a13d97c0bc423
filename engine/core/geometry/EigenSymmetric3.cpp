/*
 * Adapts a flat row-major matrix to SymmetricEigenSolve, which works in place on a two-dimensional
 * array, and copies the eigenvalues and eigenvectors back into the caller's arrays.
 */
#include "engine/core/geometry/EigenSymmetric3.h"

#include "engine/core/geometry/SymmetricEigenSolver.h"

namespace quarra {

void EigenSymmetric3(float matrix[9], float eigenvalues[3]) {
  constexpr int kN = 3;
  float V[kN][kN], d[kN];
  for (int r = 0; r < kN; ++r)
    for (int c = 0; c < kN; ++c) V[r][c] = matrix[r * kN + c];
  SymmetricEigenSolve(V, d, /*maxSweeps=*/30);
  for (int i = 0; i < kN; ++i) eigenvalues[i] = d[i];
  for (int r = 0; r < kN; ++r)
    for (int c = 0; c < kN; ++c) matrix[r * kN + c] = V[r][c];
}

}  // namespace quarra

/*
 * Adapts the flat row-major 6 x 6 arrays to the solver's two-dimensional ones and back.
 */
#include "engine/registration/icp/SymmetricEigen.h"

#include "engine/core/geometry/SymmetricEigenSolver.h"

namespace quarra {

void SymmetricEigen6(const std::array<double, 36>& a, std::array<double, 6>& values,
                     std::array<double, 36>& vectors) {
  constexpr int N = 6;
  double V[N][N], d[N];
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) V[i][j] = a[static_cast<std::size_t>(i * N + j)];
  // The solver overwrites V with the eigenvectors, one per column, hence the copy that leaves a
  // unchanged.
  SymmetricEigenSolve(V, d, /*maxSweeps=*/64);
  for (int i = 0; i < N; ++i) {
    values[static_cast<std::size_t>(i)] = d[i];
    for (int j = 0; j < N; ++j) vectors[static_cast<std::size_t>(i * N + j)] = V[i][j];
  }
}

}  // namespace quarra

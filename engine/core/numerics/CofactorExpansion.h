#pragma once
// The determinant by cofactor expansion shared by the bounds-checked arrays and the
// fixed-size quadratic fit, so that both give the same bits.
#include <cstddef>

namespace quarra {

// Determinant of the n × n matrix whose rows are `rows` and columns `cols` of A,
// expanded along its first row; zero entries are skipped. `scratch` holds at least
// n·(n−1)/2 indices for the columns of the minors.
template <class Matrix>
double CofactorExpansion(const Matrix& A, const size_t* rows, const size_t* cols, size_t n, size_t* scratch) {
  if (n == 1) return A[rows[0]][cols[0]];
  const size_t top = rows[0];
  size_t* subCols = scratch;
  double det = 0;
  double sign = 1;
  for (size_t c = 0; c < n; ++c) {
    const double a = A[top][cols[c]];
    if (a != 0) {
      for (size_t j = 0, k = 0; j < n; ++j)
        if (j != c) subCols[k++] = cols[j];
      det += sign * a * CofactorExpansion(A, rows + 1, subCols, n - 1, scratch + (n - 1));
    }
    sign = -sign;
  }
  return det;
}

}  // namespace quarra

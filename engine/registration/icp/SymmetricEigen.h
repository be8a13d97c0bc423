#pragma once
// Eigen-decomposition of a small dense symmetric matrix: Householder reduction to
// tridiagonal form, then the implicit QL method, in double precision.
#include <array>

namespace quarra {

// a: row-major 6 x 6 symmetric. On return `values` holds the eigenvalues in ascending
// order and column i of `vectors` (row-major) the unit eigenvector of values[i].
void SymmetricEigen6(const std::array<double, 36>& a, std::array<double, 6>& values,
                     std::array<double, 36>& vectors);

}  // namespace quarra

#pragma once
// Eigen-decomposition of a small dense symmetric matrix: Householder reduction to
// tridiagonal form, then implicit QL iterations. Shared by the 3 × 3 covariance
// analysis (single precision) and the 6 × 6 ICP step (double precision).
#include <cmath>
#include <utility>

namespace quarra {

// V: the symmetric matrix, row-major; replaced by the eigenvectors as columns.
// d: receives the eigenvalues in ascending order. Each eigenvalue gets at most
// maxSweeps QL sweeps, so a matrix that is not finite cannot hang the solver.
template <typename T, int N>
void SymmetricEigenSolve(T (&V)[N][N], T (&d)[N], int maxSweeps) {
  static_assert(N >= 2, "a matrix of at least 2 x 2");
  const auto hypot = [](T a, T b) {
    return static_cast<T>(std::hypot(static_cast<double>(a), static_cast<double>(b)));
  };
  T e[N];

  // Householder reduction: d the diagonal, e the sub-diagonal, V the transform.
  for (int j = 0; j < N; ++j) d[j] = V[N - 1][j];
  for (int i = N - 1; i > 0; --i) {
    T scale = 0, h = 0;
    for (int k = 0; k < i; ++k) scale += std::fabs(d[k]);
    if (scale == 0) {
      e[i] = d[i - 1];
      for (int j = 0; j < i; ++j) {
        d[j] = V[i - 1][j];
        V[i][j] = 0;
        V[j][i] = 0;
      }
    } else {
      for (int k = 0; k < i; ++k) {
        d[k] /= scale;
        h += d[k] * d[k];
      }
      T f = d[i - 1];
      T g = std::sqrt(h);
      if (f > 0) g = -g;
      e[i] = scale * g;
      h -= f * g;
      d[i - 1] = f - g;
      for (int j = 0; j < i; ++j) e[j] = 0;
      for (int j = 0; j < i; ++j) {
        f = d[j];
        V[j][i] = f;
        g = e[j] + V[j][j] * f;
        for (int k = j + 1; k <= i - 1; ++k) {
          g += V[k][j] * d[k];
          e[k] += V[k][j] * f;
        }
        e[j] = g;
      }
      f = 0;
      for (int j = 0; j < i; ++j) {
        e[j] /= h;
        f += e[j] * d[j];
      }
      const T hh = f / (h + h);
      for (int j = 0; j < i; ++j) e[j] -= hh * d[j];
      for (int j = 0; j < i; ++j) {
        f = d[j];
        g = e[j];
        for (int k = j; k <= i - 1; ++k) V[k][j] -= (f * e[k] + g * d[k]);
        d[j] = V[i - 1][j];
        V[i][j] = 0;
      }
    }
    d[i] = h;
  }
  for (int i = 0; i < N - 1; ++i) {
    V[N - 1][i] = V[i][i];
    V[i][i] = 1;
    const T h = d[i + 1];
    if (h != 0) {
      for (int k = 0; k <= i; ++k) d[k] = V[k][i + 1] / h;
      for (int j = 0; j <= i; ++j) {
        T g = 0;
        for (int k = 0; k <= i; ++k) g += V[k][i + 1] * V[k][j];
        for (int k = 0; k <= i; ++k) V[k][j] -= g * d[k];
      }
    }
    for (int k = 0; k <= i; ++k) V[k][i + 1] = 0;
  }
  for (int j = 0; j < N; ++j) {
    d[j] = V[N - 1][j];
    V[N - 1][j] = 0;
  }
  V[N - 1][N - 1] = 1;
  e[0] = 0;

  // Implicit QL on the tridiagonal form.
  for (int i = 1; i < N; ++i) e[i - 1] = e[i];
  e[N - 1] = 0;
  T f = 0, largest = 0;
  const double eps = std::ldexp(1.0, -52);
  for (int l = 0; l < N; ++l) {
    largest = std::fmax(largest, std::fabs(d[l]) + std::fabs(e[l]));
    int m = l;
    // A value that is not a number stops the search at the end.
    while (m < N - 1 && !(std::fabs(e[m]) <= eps * largest)) ++m;
    if (m > l) {
      for (int sweep = 0; sweep < maxSweeps; ++sweep) {
        T g = d[l];
        T p = (d[l + 1] - g) / (2 * e[l]);
        T r = hypot(p, 1);
        if (p < 0) r = -r;
        d[l] = e[l] / (p + r);
        d[l + 1] = e[l] * (p + r);
        const T dl1 = d[l + 1];
        T h = g - d[l];
        for (int i = l + 2; i < N; ++i) d[i] -= h;
        f += h;
        p = d[m];
        T c = 1, c2 = 1, c3 = 1, s = 0, s2 = 0;
        const T el1 = e[l + 1];
        for (int i = m - 1; i >= l; --i) {
          c3 = c2;
          c2 = c;
          s2 = s;
          g = c * e[i];
          h = c * p;
          r = hypot(p, e[i]);
          e[i + 1] = s * r;
          s = e[i] / r;
          c = p / r;
          p = c * d[i] - s * g;
          d[i + 1] = h + s * (c * g + s * d[i]);
          for (int k = 0; k < N; ++k) {
            h = V[k][i + 1];
            V[k][i + 1] = s * V[k][i] + c * h;
            V[k][i] = c * V[k][i] - s * h;
          }
        }
        p = -s * s2 * c3 * el1 * e[l] / dl1;
        e[l] = s * p;
        d[l] = c * p;
        if (!(std::fabs(e[l]) > eps * largest)) break;
      }
    }
    d[l] += f;
    e[l] = 0;
  }

  // Ascending eigenvalues with their vectors.
  for (int i = 0; i < N - 1; ++i) {
    int k = i;
    for (int j = i + 1; j < N; ++j)
      if (d[j] < d[k]) k = j;
    if (k == i) continue;
    std::swap(d[i], d[k]);
    for (int r = 0; r < N; ++r) std::swap(V[r][i], V[r][k]);
  }
}

}  // namespace quarra

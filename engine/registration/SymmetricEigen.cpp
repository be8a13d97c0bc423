/*
 * Finds the eigenvalues and eigenvectors of a symmetric 6 x 6 matrix in two stages on a local
 * copy. Householder reflections first bring it to tridiagonal form and gather the transform in V;
 * QL iterations then reduce the off-diagonal to nothing while applying the same rotations to V,
 * whose columns end up as the eigenvectors. The second stage relies on the d, e and V that the
 * first leaves behind.
 */
#include "engine/registration/SymmetricEigen.h"

#include <cmath>
#include <utility>

namespace quarra {

namespace {

constexpr int N = 6;
using Mat = double[N][N];

// Householder reduction of the symmetric V to tridiagonal form: d the diagonal, e the
// subdiagonal (e[0] = 0), V the accumulated orthogonal transform.
void Tridiagonalise(Mat& V, double d[N], double e[N]) {
  for (int j = 0; j < N; ++j) d[j] = V[N - 1][j];
  for (int i = N - 1; i > 0; --i) {
    double scale = 0.0, h = 0.0;
    // Dividing the row by this sum keeps the squares below from overflowing or vanishing. A sum of
    // zero means there is nothing to eliminate, and h stays 0 to mark the missing reflection.
    for (int k = 0; k < i; ++k) scale += std::fabs(d[k]);
    if (scale == 0.0) {
      e[i] = d[i - 1];
      for (int j = 0; j < i; ++j) {
        d[j] = V[i - 1][j];
        V[i][j] = 0.0;
        V[j][i] = 0.0;
      }
    } else {
      for (int k = 0; k < i; ++k) {
        d[k] /= scale;
        h += d[k] * d[k];
      }
      double f = d[i - 1];
      double g = std::sqrt(h);
      // Taking the sign opposite to f avoids cancellation in f - g. For a row (3, 4), leaving the
      // scaling aside, g = -5, f - g = 9 and h = 25 + 20 = 45, half the squared length of (3, 9).
      if (f > 0) g = -g;
      e[i] = scale * g;
      h -= f * g;
      d[i - 1] = f - g;
      for (int j = 0; j < i; ++j) e[j] = 0.0;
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
      f = 0.0;
      for (int j = 0; j < i; ++j) {
        e[j] /= h;
        f += e[j] * d[j];
      }
      // Makes the two-sided reflection a single symmetric update with d and e, applied to the
      // lower triangle only.
      const double hh = f / (h + h);
      for (int j = 0; j < i; ++j) e[j] -= hh * d[j];
      for (int j = 0; j < i; ++j) {
        f = d[j];
        g = e[j];
        for (int k = j; k <= i - 1; ++k) V[k][j] -= (f * e[k] + g * d[k]);
        d[j] = V[i - 1][j];
        V[i][j] = 0.0;
      }
    }
    d[i] = h;
  }
  for (int i = 0; i < N - 1; ++i) {
    // The last row holds the finished diagonal while V[i][i] is needed for the transform; it is
    // copied to d at the end.
    V[N - 1][i] = V[i][i];
    V[i][i] = 1.0;
    const double h = d[i + 1];
    if (h != 0.0) {
      for (int k = 0; k <= i; ++k) d[k] = V[k][i + 1] / h;
      for (int j = 0; j <= i; ++j) {
        double g = 0.0;
        for (int k = 0; k <= i; ++k) g += V[k][i + 1] * V[k][j];
        for (int k = 0; k <= i; ++k) V[k][j] -= g * d[k];
      }
    }
    for (int k = 0; k <= i; ++k) V[k][i + 1] = 0.0;
  }
  for (int j = 0; j < N; ++j) {
    d[j] = V[N - 1][j];
    V[N - 1][j] = 0.0;
  }
  V[N - 1][N - 1] = 1.0;
  e[0] = 0.0;
}

// Implicit QL iterations on the tridiagonal form; eigenvalues sorted ascending with
// their vectors.
void DiagonaliseQl(Mat& V, double d[N], double e[N]) {
  // From here on e[i] couples d[i] and d[i + 1], and the zero at the end stops the search for a
  // negligible entry.
  for (int i = 1; i < N; ++i) e[i - 1] = e[i];
  e[N - 1] = 0.0;
  double f = 0.0, tst1 = 0.0;
  const double eps = std::ldexp(1.0, -52);
  for (int l = 0; l < N; ++l) {
    tst1 = std::fmax(tst1, std::fabs(d[l]) + std::fabs(e[l]));
    int m = l;
    while (m < N) {
      if (std::fabs(e[m]) <= eps * tst1) break;
      ++m;
    }
    if (m >= N) m = N - 1;  // a value that is not a number stops the search at the end
    if (m > l) {
      // The cap guarantees an end; if it is reached, the values found so far are used.
      for (int iter = 0; iter < 64; ++iter) {
        double g = d[l];
        double p = (d[l + 1] - g) / (2.0 * e[l]);
        double r = std::hypot(p, 1.0);
        if (p < 0) r = -r;
        d[l] = e[l] / (p + r);
        d[l + 1] = e[l] * (p + r);
        const double dl1 = d[l + 1];
        double h = g - d[l];
        // The shift is taken off the remaining diagonal and summed in f, to be added back as each
        // value is finished. For the block (2, 1; 1, 2) the shift is 1, the sweep leaves 0 and 2,
        // and f = 1 makes them 1 and 3.
        for (int i = l + 2; i < N; ++i) d[i] -= h;
        f += h;
        p = d[m];
        double c = 1.0, c2 = c, c3 = c;
        const double el1 = e[l + 1];
        double s = 0.0, s2 = 0.0;
        for (int i = m - 1; i >= l; --i) {
          c3 = c2;
          c2 = c;
          s2 = s;
          g = c * e[i];
          h = c * p;
          r = std::hypot(p, e[i]);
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
        // Negated so that NaN ends the loop too.
        if (!(std::fabs(e[l]) > eps * tst1)) break;
      }
    }
    d[l] += f;
    e[l] = 0.0;
  }
  for (int i = 0; i < N - 1; ++i) {
    int k = i;
    double p = d[i];
    for (int j = i + 1; j < N; ++j)
      if (d[j] < p) {
        k = j;
        p = d[j];
      }
    if (k != i) {
      d[k] = d[i];
      d[i] = p;
      // Columns move with their values, keeping the pairs intact.
      for (int j = 0; j < N; ++j) std::swap(V[j][i], V[j][k]);
    }
  }
}

}  // namespace

// Both matrices are row-major, and component i of the vector for values[j] is vectors[6 * i + j].
// Only the lower triangle of the input affects the result, since the upper one is overwritten
// before it is read.
void SymmetricEigen6(const std::array<double, 36>& a, std::array<double, 6>& values,
                     std::array<double, 36>& vectors) {
  Mat V;
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) V[i][j] = a[static_cast<std::size_t>(i * N + j)];
  double d[N], e[N];
  Tridiagonalise(V, d, e);
  DiagonaliseQl(V, d, e);
  for (int i = 0; i < N; ++i) {
    values[static_cast<std::size_t>(i)] = d[i];
    for (int j = 0; j < N; ++j) vectors[static_cast<std::size_t>(i * N + j)] = V[i][j];
  }
}

}  // namespace quarra

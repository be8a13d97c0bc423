/*
 * Finds the eigenvalues and eigenvectors of a symmetric 3x3 matrix in place. The entry point
 * copies the row-major input into V, reduces it to a tridiagonal matrix, then runs QL sweeps that
 * drive the sub-diagonal towards zero while applying every rotation to V. The two steps must run
 * in that order, because the second starts from the d, e and V the first leaves behind. At the end
 * the values are sorted ascending and the columns of V, their eigenvectors, replace the input.
 */
#include "engine/core/EigenSymmetric3.h"

#include <cmath>

namespace quarra {
namespace {

constexpr int kN = 3;
constexpr int kMaxSweeps = 30;

float Hypot(float a, float b) {
  return static_cast<float>(std::hypot(static_cast<double>(a), static_cast<double>(b)));
}

// Householder reduction of V to tridiagonal form: diagonal d, sub-diagonal e; V is
// left holding the accumulated orthogonal transform.
void Tridiagonalise(float V[kN][kN], float d[kN], float e[kN]) {
  // Only the lower triangle of the input counts: entries above the diagonal are overwritten before
  // they are read.
  for (int j = 0; j < kN; ++j) d[j] = V[kN - 1][j];
  for (int i = kN - 1; i > 0; --i) {
    float scale = 0, h = 0;
    for (int k = 0; k < i; ++k) scale += std::fabs(d[k]);
    // This row is already reduced, so no reflection is built and 1 / scale is never formed. h
    // stays 0, which makes the accumulation loop skip this step.
    if (scale == 0) {
      e[i] = d[i - 1];
      for (int j = 0; j < i; ++j) {
        d[j] = V[i - 1][j];
        V[i][j] = 0;
        V[j][i] = 0;
      }
    } else {
      const double inv = 1.0 / scale;
      for (int k = 0; k < i; ++k) {
        d[k] = static_cast<float>(d[k] * inv);
        h += d[k] * d[k];
      }
      float f = d[i - 1];
      float g = std::sqrt(h);
      // g takes the sign opposite to f, so f - g adds magnitudes and loses no digits to
      // cancellation. For a row (3, 4), scale is 7, g is -5/7 and e[i] becomes -5.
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
      const double invH = 1.0 / h;
      for (int j = 0; j < i; ++j) {
        e[j] = static_cast<float>(e[j] * invH);
        f += e[j] * d[j];
      }
      const float hh = static_cast<float>(f / (2.0 * h));
      for (int j = 0; j < i; ++j) e[j] -= hh * d[j];
      for (int j = 0; j < i; ++j) {
        f = d[j];
        g = e[j];
        for (int k = j; k <= i - 1; ++k) V[k][j] -= f * e[k] + g * d[k];
        d[j] = V[i - 1][j];
        V[i][j] = 0;
      }
    }
    // Keeps h for the accumulation loop, where zero means that no reflection was made for this
    // row.
    d[i] = h;
  }
  for (int i = 0; i < kN - 1; ++i) {
    V[kN - 1][i] = V[i][i];
    V[i][i] = 1;
    const float h = d[i + 1];
    if (h != 0) {
      const double invH = 1.0 / h;
      for (int k = 0; k <= i; ++k) d[k] = static_cast<float>(V[k][i + 1] * invH);
      for (int j = 0; j <= i; ++j) {
        float g = 0;
        for (int k = 0; k <= i; ++k) g += V[k][i + 1] * V[k][j];
        for (int k = 0; k <= i; ++k) V[k][j] -= g * d[k];
      }
    }
    for (int k = 0; k <= i; ++k) V[k][i + 1] = 0;
  }
  for (int j = 0; j < kN; ++j) {
    d[j] = V[kN - 1][j];
    V[kN - 1][j] = 0;
  }
  V[kN - 1][kN - 1] = 1;
  e[0] = 0;
}

// Implicit QL on the tridiagonal form, shifts from the leading 2×2 block.
void DiagonaliseQL(float V[kN][kN], float d[kN], float e[kN]) {
  // Moves e down so that e[i] couples d[i] and d[i + 1]; the zero in the last slot marks the end
  // of the matrix.
  for (int i = 1; i < kN; ++i) e[i - 1] = e[i];
  e[kN - 1] = 0;
  float f = 0, largest = 0;
  const double eps = std::ldexp(1.0, -52);
  for (int l = 0; l < kN; ++l) {
    largest = std::fmax(largest, std::fabs(d[l]) + std::fabs(e[l]));
    int m = l;
    while (m < kN - 1 && !(std::fabs(e[m]) <= eps * largest)) ++m;
    if (m > l) {
      for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
        float g = d[l];
        float p = (d[l + 1] - g) / (2 * e[l]);
        float r = Hypot(p, 1);
        if (p < 0) r = -r;
        d[l] = e[l] / (p + r);
        d[l + 1] = e[l] * (p + r);
        const float dl1 = d[l + 1];
        float h = g - d[l];
        for (int i = l + 2; i < kN; ++i) d[i] -= h;
        // The shift h taken off the remaining diagonal entries is summed in f, and f is added back
        // to d[l] after its sweeps.
        f += h;
        p = d[m];
        float c = 1, c2 = 1, c3 = 1, s = 0, s2 = 0;
        const float el1 = e[l + 1];
        for (int i = m - 1; i >= l; --i) {
          c3 = c2;
          c2 = c;
          s2 = s;
          g = c * e[i];
          h = c * p;
          r = Hypot(p, e[i]);
          e[i + 1] = s * r;
          s = e[i] / r;
          c = p / r;
          p = c * d[i] - s * g;
          d[i + 1] = h + s * (c * g + s * d[i]);
          for (int k = 0; k < kN; ++k) {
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
}

}  // namespace

void EigenSymmetric3(float matrix[9], float eigenvalues[3]) {
  float V[kN][kN], e[kN];
  for (int r = 0; r < kN; ++r)
    for (int c = 0; c < kN; ++c) V[r][c] = matrix[r * kN + c];
  Tridiagonalise(V, eigenvalues, e);
  DiagonaliseQL(V, eigenvalues, e);
  for (int i = 0; i < kN - 1; ++i) {
    int k = i;
    for (int j = i + 1; j < kN; ++j)
      if (eigenvalues[j] < eigenvalues[k]) k = j;
    if (k == i) continue;
    const float t = eigenvalues[i];
    eigenvalues[i] = eigenvalues[k];
    eigenvalues[k] = t;
    // The vector columns move with the values, so column i still belongs to eigenvalues[i].
    for (int r = 0; r < kN; ++r) {
      const float x = V[r][i];
      V[r][i] = V[r][k];
      V[r][k] = x;
    }
  }
  for (int r = 0; r < kN; ++r)
    for (int c = 0; c < kN; ++c) matrix[r * kN + c] = V[r][c];
}

}  // namespace quarra

/*
 * Keeps the squared-distance form of weighted planes as ten coefficients plus a total weight.
 * FromPlane makes the term of one plane and operator+= accumulates terms; Evaluate and
 * OptimalPoint then read the sum. OptimalPoint ignores the weight, since a common positive factor
 * on the ten entries does not move the minimum.
 */
#include "engine/finishing/refine/Quadric.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quarra {

Quadric Quadric::FromPlane(double a, double b, double c, double d, double w) {
  Quadric r;
  const double e[11] = {a * a, a * b, a * c, a * d, b * b, b * c, b * d, c * c, c * d, d * d, 1.0};
  for (int i = 0; i < 11; ++i) r.q[i] = w * e[i];
  return r;
}

Quadric& Quadric::operator+=(const Quadric& other) {
  for (int i = 0; i < 11; ++i) q[i] += other.q[i];
  return *this;
}

double Quadric::Evaluate(const float p[3]) const {
  const double x = p[0], y = p[1], z = p[2];
  const double quadratic = q[0] * x * x + 2.0 * q[1] * x * y + 2.0 * q[2] * x * z + q[4] * y * y + 2.0 * q[5] * y * z +
                           q[7] * z * z;
  const double linear = q[3] * x + q[6] * y + q[8] * z;
  return (quadratic + 2.0 * linear + q[9]) / q[10];
}

void Quadric::Normalize() {
  if (q[10] == 0.0) return;
  const double w = q[10];
  for (int i = 0; i < 10; ++i) q[i] /= w;
  q[10] = 1.0;
}

bool Quadric::OptimalPoint(float out[3]) const {
  // The gradient of the error vanishes where this block times the point equals minus the linear
  // entries. The unit-weight planes x = 1, y = 2, z = 3 sum to an identity block and a right side
  // of (1, 2, 3), which is the point itself.
  double m[3][3] = {{q[0], q[1], q[2]}, {q[1], q[4], q[5]}, {q[2], q[5], q[7]}};
  double rhs[3] = {-q[3], -q[6], -q[8]};
  double scale[3];
  for (int i = 0; i < 3; ++i) {
    double largest = 0.0;
    for (int j = 0; j < 3; ++j) largest = std::max(largest, std::fabs(m[i][j]));
    if (largest == 0.0) return false;  // a row of zeros
    scale[i] = 1.0 / largest;
  }
  int order[3] = {0, 1, 2};
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < j; ++i) {
      double sum = m[i][j];
      for (int k = 0; k < i; ++k) sum -= m[i][k] * m[k][j];
      m[i][j] = sum;
    }
    double best = 0.0;
    int pivot = j;
    for (int i = j; i < 3; ++i) {
      double sum = m[i][j];
      for (int k = 0; k < j; ++k) sum -= m[i][k] * m[k][j];
      m[i][j] = sum;
      const double figure = scale[i] * std::fabs(sum);
      if (figure >= best) {
        best = figure;
        pivot = i;
      }
    }
    if (pivot != j) {
      std::swap(m[pivot], m[j]);
      std::swap(scale[pivot], scale[j]);
      std::swap(order[pivot], order[j]);
    }
    // A zero is matched exactly, so nearly parallel planes can still yield a far-off point that
    // the caller has to bound.
    if (m[j][j] == 0.0) return false;
    for (int i = j + 1; i < 3; ++i) m[i][j] /= m[j][j];
  }
  double y[3];
  for (int i = 0; i < 3; ++i) {
    // The row swaps moved m but not rhs, so the right side is read through order.
    double sum = rhs[order[i]];
    for (int k = 0; k < i; ++k) sum -= m[i][k] * y[k];
    y[i] = sum;
  }
  for (int i = 2; i >= 0; --i) {
    double sum = y[i];
    for (int k = i + 1; k < 3; ++k) sum -= m[i][k] * y[k];
    y[i] = sum / m[i][i];
  }
  for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(y[i]);
  return true;
}

}  // namespace quarra

/*
 * Turns residuals into a cost and into numeric derivatives for the solvers. Evaluate keeps the
 * data and regularisation parts apart, because ComputeDataGradient differences dataCost alone
 * while the regularisation gradient is added in closed form. Each change of x must be followed by
 * Invalidate, or the cached residuals would still describe the old point.
 */
#include "engine/core/numerics/TEquationsQuadsum.h"

#include <cmath>
#include <cstdio>

namespace quarra {

template <class T>
void TEquationsQuadsum<T>::Clear() {
  residuals.Free();
}

template <class T>
void TEquationsQuadsum<T>::Invalidate() {
  TEquations<T>::Invalidate();
  modelReady = false;
  residualsReady = false;
}

template <class T>
T TEquationsQuadsum<T>::RegularizationNorm() const {
  const Vector& x = this->x;
  T r = 0;
  // Type 1 sums absolute values; other types sum squares.
  for (uint32_t i = 0; i < x.Size(); ++i) r += regularizationType == 1 ? std::fabs(x.Get(i)) : x.Get(i) * x.Get(i);
  return r;
}

template <class T>
T TEquationsQuadsum<T>::Evaluate() {
  ComputeResiduals();
  T sum = 0;
  for (uint32_t i = 0; i < residuals.Size(); ++i) sum += residuals.Get(i) * residuals.Get(i);
  dataCost = sum;
  regularizationCost = RegularizationNorm() * regularizationWeight;
  return dataCost + regularizationCost;
}

template <class T>
void TEquationsQuadsum<T>::ComputeGradient() {
  if (this->mLxReady) return;
  // Both parts below accumulate into mLx, so it has to start from zero.
  this->ResetGradient();
  ComputeResiduals();
  AddRegularizationGradient();
  ComputeDataGradient();
  this->mLxReady = true;
}

template <class T>
void TEquationsQuadsum<T>::AddRegularizationGradient() {
  const T w = regularizationWeight;
  Vector& x = this->x;
  Vector& mLx = this->mLx;
  const uint32_t n = std::min(x.Size(), mLx.Size());
  for (uint32_t i = 0; i < n; ++i) {
    const T xi = x.Get(i);
    if (regularizationType == 1) {
      // mLx holds the negative gradient, hence the reversed signs. An unknown at exactly 0 gets no
      // L1 pull. With w = 0.5 and xi = 3, L1 subtracts 0.5 and L2 subtracts 3.
      if (xi > 0) mLx.At(i) -= w;
      if (xi < 0) mLx.At(i) += w;
    } else {
      mLx.At(i) -= 2 * w * xi;
    }
  }
}

template <class T>
void TEquationsQuadsum<T>::ComputeDataGradient() {
  // Local copies are used instead of SaveState because the Wolfe searches compute gradients
  // between trials, and overwriting x_save would move the start point of their next Step.
  const Vector x0 = this->x, dx0 = this->dx, mLx0 = this->mLx;
  const bool mLxReady0 = this->mLxReady, dxReady0 = this->dxReady;
  Evaluate();
  const uint32_t n = x0.Size();
  Vector g(n);
  for (uint32_t i = 0; i < n && g.Size() == n; ++i) {
    this->x = x0;
    Invalidate();
    this->x.At(i) += this->eps;
    this->OnParametersChanged();
    Evaluate();
    // The step actually taken is measured from the stored values, since x ± eps is rounded.
    const T plus = dataCost, xPlus = this->x.Get(i);
    this->x = x0;
    Invalidate();
    this->x.At(i) -= this->eps;
    this->OnParametersChanged();
    Evaluate();
    const T minus = dataCost, xMinus = this->x.Get(i);
    // A step lost in rounding leaves the divisor at 1 instead of dividing by 0.
    const T divisor = xPlus - xMinus == 0 ? T(1) : xPlus - xMinus;
    g.At(i) = (plus - minus) / divisor;
  }
  // Back at x with the caches valid for x: the line search evaluates here next, and a
  // model left at the last perturbed point would give it the cost of another point.
  this->x = x0;
  // Also clears mLxReady and dxReady, so the flags are put back after it.
  Invalidate();
  Evaluate();
  this->dx = dx0;
  this->mLx = mLx0;
  this->mLxReady = mLxReady0;
  this->dxReady = dxReady0;
  for (uint32_t i = 0; i < std::min(g.Size(), this->mLx.Size()); ++i) this->mLx.At(i) -= g.Get(i);
}

template <class T>
void TEquationsQuadsum<T>::ComputeJacobian(Algebra::TBaseMatrix<T>& J, uint32_t first, uint32_t last,
                                           uint32_t stride) {
  std::printf("Using numeric gradient.\n");
  // Takes over the saved copies, so a line search that still needs its start point must not be in
  // progress.
  this->SaveState();
  Evaluate();
  if (!residualsReady) std::printf("residuals not ready\n");
  const uint32_t s = stride == 0 ? 1 : stride;
  for (uint32_t i = first; i < last && i < this->x.Size(); ++i) {
    this->RestoreState();
    this->x.At(i) += this->eps;
    this->OnParametersChanged();
    Evaluate();
    if (!residualsReady) std::printf("residuals not ready\n");
    // Copied because the second Evaluate overwrites residuals.
    const Vector plus = residuals;
    const T xPlus = this->x.Get(i);
    this->RestoreState();
    this->x.At(i) -= this->eps;
    this->OnParametersChanged();
    Evaluate();
    if (!residualsReady) std::printf("residuals not ready\n");
    const T divisor = xPlus - this->x.Get(i) == 0 ? T(1) : xPlus - this->x.Get(i);
    const uint32_t m = std::min(plus.Size(), residuals.Size());
    // Rows are unknowns and columns are residuals. Six residuals with stride 2 fill columns 0, 1
    // and 2 from residuals 0, 2 and 4. Values are added, so the caller decides whether J starts at
    // zero.
    for (uint32_t j = 0; j < m / s; ++j) J.At(i, j) += (plus.Get(j * s) - residuals.Get(j * s)) / divisor;
  }
  // Leaves x at the start with its caches invalid, so the next Evaluate recomputes the residuals.
  this->RestoreState();
}

template class TEquationsQuadsum<double>;

}  // namespace quarra

#pragma once
// Base of the equation systems that TSolver and TSolverBFGS minimise: the unknowns, the
// negative gradient and the search direction with their ready flags, the copies a line
// search starts from, and the copies of the previous iterate used by the BFGS update.
// The solvers read and write these members directly. Only the double instantiation
// exists.
#include <cstdint>

#include "engine/core/numerics/TVector.h"

namespace quarra {

template <class T>
class TEquations {
 public:
  using Vector = Algebra::TVector<T>;

  virtual ~TEquations() = default;
  // Clear, then the nine vectors as n zeros, then Invalidate.
  virtual void BuildCorrespondences(uint32_t n);
  // Releases the nine vectors.
  virtual void Clear();
  // x, dx, mLx and both flags into the saved copies (the start of a line search).
  virtual void SaveState();
  // Back from the saved copies, flags included.
  virtual void RestoreState();
  // x, dx, mLx into the previous-iterate copies.
  virtual void SavePrevious();
  // From the saved start point: x += alpha·dx, then OnParametersChanged and Invalidate.
  virtual void Step(T alpha);
  virtual void OnParametersChanged() {}
  // mLx to zeros; mLx and dx no longer ready.
  virtual void ResetGradient();
  virtual void Invalidate();
  // The cost at x.
  virtual T Evaluate() = 0;
  // Fills mLx with the negative gradient at x and sets mLxReady.
  virtual void ComputeGradient() = 0;

  uint32_t Size() const { return x.Size(); }

  Vector x;
  Vector mLx;
  Vector dx;
  Vector x_prev, dx_prev, mLx_prev;
  Vector x_save, dx_save, mLx_save;
  bool mLxReady = false;
  bool dxReady = false;
  bool mLxSavedReady = false;
  bool dxSavedReady = false;
  // Finite-difference step of the numeric derivatives.
  T eps = T(1e-9);
};

extern template class TEquations<double>;

}  // namespace quarra

/*
 * Moves one system's unknowns between the current point, the saved start of a line search and the
 * previous iterate, keeping the ready flags in line with the vectors. SaveState must come before
 * Step or RestoreState.
 */
#include "engine/core/numerics/TEquations.h"

#include <algorithm>
#include <cstdio>

namespace quarra {

template <class T>
void TEquations<T>::BuildCorrespondences(uint32_t n) {
  Clear();
  for (Vector* v : {&x, &mLx, &dx, &x_prev, &dx_prev, &mLx_prev, &x_save, &dx_save, &mLx_save})
    v->Resize(n);
  mLxSavedReady = false;
  dxSavedReady = false;
  Invalidate();
}

template <class T>
void TEquations<T>::Clear() {
  for (Vector* v : {&x, &mLx, &dx, &x_prev, &dx_prev, &mLx_prev, &x_save, &dx_save, &mLx_save}) v->Free();
}

template <class T>
void TEquations<T>::SaveState() {
  x_save = x;
  dx_save = dx;
  mLx_save = mLx;
  mLxSavedReady = mLxReady;
  dxSavedReady = dxReady;
}

template <class T>
void TEquations<T>::RestoreState() {
  x = x_save;
  dx = dx_save;
  mLx = mLx_save;
  // Invalidate clears both flags and, in derived systems, their caches, so the saved flags can be
  // put back only after it.
  Invalidate();
  mLxReady = mLxSavedReady;
  dxReady = dxSavedReady;
}

template <class T>
void TEquations<T>::SavePrevious() {
  x_prev = x;
  dx_prev = dx;
  mLx_prev = mLx;
}

template <class T>
void TEquations<T>::Step(T alpha) {
  // Trials do not add up: Step(1) followed by Step(0.5) ends at x_save + 0.5·dx.
  RestoreState();
  if (!dxReady) std::printf("dx not ready\n");
  Algebra::VectorAxpy(x.Data(), alpha, dx.Data(), std::min(x.Size(), dx.Size()));
  OnParametersChanged();
  Invalidate();
}

template <class T>
void TEquations<T>::ResetGradient() {
  // Does not call Invalidate, so residuals already computed for this x stay usable.
  mLx.SetZero();
  mLxReady = false;
  dxReady = false;
}

template <class T>
void TEquations<T>::Invalidate() {
  mLxReady = false;
  dxReady = false;
}

template class TEquations<double>;

}  // namespace quarra

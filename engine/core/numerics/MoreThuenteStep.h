#pragma once
// One safeguarded step update of the Moré–Thuente line search: from the best step so far
// (stx, fx, dx), the other end of the interval (sty, fy, dy) and the current trial
// (stp, fp, dp) it chooses the next trial and narrows the interval of uncertainty.

namespace quarra {

struct MoreThuenteState {
  double stx = 0, fx = 0, dx = 0;  // step with the lowest value so far
  double sty = 0, fy = 0, dy = 0;  // other end of the interval
  bool bracketed = false;          // a minimiser lies between stx and sty
};

// Updates `state` and `stp` (the next trial, kept within [stpMin, stpMax]). Returns the
// case taken (1 to 4), or 0 when the inputs are inconsistent and nothing changed.
// Where both derivatives keep their sign, the new one is no smaller and the two values
// and derivatives differ by less than 1e-6 (a flat stretch the cubic cannot resolve),
// the next trial is stp / stepFactor.
int MoreThuenteStep(MoreThuenteState& state, double& stp, double fp, double dp, double stpMin,
                    double stpMax, double stepFactor);

}  // namespace quarra

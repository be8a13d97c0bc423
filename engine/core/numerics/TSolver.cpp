/*
 * Minimises the summed cost of the attached equation systems by repeated line searches. Each
 * system keeps its own copy of the unknowns; ComputeGradient gives them all the same summed
 * gradient and SetStep moves them by the same alpha, which keeps the copies in step. One iteration
 * computes cost, gradient and direction, saves the previous iterate and runs LineSearch, whose
 * relative decrease decides convergence. Slopes are taken as mLx·dx, so a positive slope means
 * descent.
 */
#include "engine/core/numerics/TSolver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <thread>

#include <omp.h>

#include "engine/core/numerics/MoreThuenteStep.h"
#include "engine/core/numerics/StepInterpolation.h"

namespace quarra {

namespace {
// One thread per system at most; a single system runs on the calling thread, which
// spares a team start-up on every cost and gradient of the line searches.
int TeamSize(int systems) { return std::max(1, std::min(systems, omp_get_max_threads())); }
}  // namespace

// op may run on several systems at once, so it must touch only the system it is given.
void TSolver::ForEachSystem(void (*op)(Equations&)) {
  const int n = int(equations.size());
#pragma omp parallel for schedule(dynamic) num_threads(TeamSize(n)) if (n > 1)
  for (int i = 0; i < n; ++i) op(*equations[size_t(i)]);
}

void TSolver::Solve() {
  if (equations.empty()) {
    std::printf("No equations attached to the solver.\n");
    return;
  }
  initialCost = Cost();
  iterations = 0;
  bool converged = false;
  while (iterations < maxIterations && !converged) {
    ++iterations;
    Cost();
    ComputeGradient();
    ComputeDirection();
    // Has to follow ComputeDirection and precede LineSearch, so that the copies hold this
    // iterate's x, gradient and direction before x moves.
    ForEachSystem([](Equations& e) { e.SavePrevious(); });
    double r = LineSearch();
    converged = Converged(r);
    if (converged && restart) {
      // A rejected search restores the summed gradient together with its ready flag. Without this
      // call TEquationsQuadsum would keep that sum, and adding two systems would give twice the
      // gradient.
      InvalidateAll();
      Reset();
      ComputeGradient();
      SteepestDescent();
      r = LineSearch();
      converged = Converged(r);
    }
  }
}

double TSolver::Cost() {
  const int n = int(equations.size());
  std::vector<double> costs(size_t(n), 0.0);
#pragma omp parallel for schedule(dynamic) num_threads(TeamSize(n)) if (n > 1)
  // Each system writes its own slot, so the threads need no lock.
  for (int i = 0; i < n; ++i) costs[size_t(i)] = equations[size_t(i)]->Evaluate();
  double sum = 0;
  for (double c : costs) sum += c;  // attachment order, so the sum does not vary
  return sum;
}

void TSolver::ComputeGradient() {
  ForEachSystem([](Equations& e) { e.ComputeGradient(); });
  gradient.SetZero();
  for (Equations* e : equations) {
    if (!e->mLxReady) {
      std::printf("Gradient not ready\n");
      continue;
    }
    if (e->mLx.Size() != gradient.Size()) {
      std::printf("Equations don't have the same size\n");
      // Returns before the write-back below, leaving each system with its own gradient.
      return;
    }
    gradient.Add(e->mLx);
  }
  for (Equations* e : equations) {
    // The direction belonged to the old gradient, so dxReady is cleared and a new direction is
    // needed before the next line search.
    e->mLx = gradient;
    e->mLxReady = true;
    e->dxReady = false;
  }
}

void TSolver::SteepestDescent() {
  ForEachSystem([](Equations& e) {
    if (!e.mLxReady) {
      std::printf("mLx not ready\n");
      return;
    }
    e.dx = e.mLx;
    e.dxReady = true;
  });
}

void TSolver::ComputeDirection() { SteepestDescent(); }

void TSolver::Initialize(uint32_t n) {
  std::vector<std::thread> threads;
  threads.reserve(equations.size());
  // Only systems attached by now are sized. Their BuildCorrespondences calls run concurrently, and
  // the joins finish them before the solver goes on.
  for (Equations* e : equations) threads.emplace_back([e, n] { e->BuildCorrespondences(n); });
  for (std::thread& t : threads) t.join();
  gradient.Resize(n);
}

double TSolver::MeanSlope() {
  if (equations.empty()) return 0;
  double sum = 0;
  for (Equations* e : equations) {
    if (!e->mLxReady) {
      std::printf("mLx not ready\n");
      continue;
    }
    // Reads the saved direction because Step clears dxReady, while mLx has to be recomputed at
    // each trial.
    if (!e->dxSavedReady) {
      std::printf("dx_save not ready\n");
      continue;
    }
    sum += Algebra::VectorDot(e->mLx.Data(), e->dx_save.Data(),
                              std::min(e->mLx.Size(), e->dx_save.Size()));
  }
  // Each system holds the full summed gradient, so the mean undoes the repetition: two systems
  // with slope 5 add up to 10 and give 5.
  return sum / double(equations.size());
}

double TSolver::InitialStep() {
  const double s = MeanSlope();
  // The step at which a linear model of the cost reaches zero: cost 10 and slope 5 give 2.
  return s == 0 ? 0.0 : Cost() / s;
}

// A step of 0 makes the next LineSearch start from InitialStep.
void TSolver::Reset() { step = 0; }

void TSolver::InvalidateAll() {
  ForEachSystem([](Equations& e) { e.Invalidate(); });
}

void TSolver::SetStep(double alpha) {
  const int n = int(equations.size());
#pragma omp parallel for schedule(dynamic) num_threads(TeamSize(n)) if (n > 1)
  // Has its own loop because a lambda capturing alpha cannot convert to ForEachSystem's function
  // pointer.
  for (int i = 0; i < n; ++i) equations[size_t(i)]->Step(alpha);
}

bool TSolver::Converged(double r) {
  // The second test compares with the cost at the start of Solve: from 100 with a ratio of 0.01 it
  // stops below 1.
  return r < tolerance || Cost() < initialCost * costTargetRatio;
}

double TSolver::LineSearch() {
  ForEachSystem([](Equations& e) {
    if (!e.dxReady) std::printf("dx not ready\n");
    if (!e.mLxReady) std::printf("mLx not ready\n");
  });
  const double c0 = Cost();
  // Must precede MeanSlope, which reads dx_save, and the first Step, which starts from x_save.
  ForEachSystem([](Equations& e) { e.SaveState(); });
  slope = MeanSlope();
  if (step <= 0) step = InitialStep();

  double r = 0;
  const bool wolfe =
      lineSearchType == LINE_SEARCH_WOLFE || lineSearchType == LINE_SEARCH_INTERPOLATION_WOLFE;
  if (slope < 0 && wolfe) {
    std::printf(lineSearchType == LINE_SEARCH_WOLFE ? "dx and mLx have opposite direction.\n"
                                                    : "dx and mLx have opposite direction\n");
  } else if (slope > 0) {
    switch (lineSearchType) {
      case LINE_SEARCH_FIXED:
        r = SearchFixed();
        break;
      case LINE_SEARCH_BACKTRACKING:
        r = SearchDecrease(c0, false);
        break;
      case LINE_SEARCH_INTERPOLATION:
        r = SearchDecrease(c0, true);
        break;
      case LINE_SEARCH_WOLFE:
        r = SearchWolfe(c0);
        break;
      case LINE_SEARCH_INTERPOLATION_WOLFE:
        r = SearchMoreThuente(c0);
        break;
      default:
        std::printf("Unknown line seach type\n");
        break;
    }
  }

  ForEachSystem([](Equations& e) { e.RestoreState(); });
  if (r > 0) {
    acceptedStep = r;
    SetStep(r);
    const double c1 = Cost();
    // A drop from 10 to 9 gives 0.1. The check below is written as !(c1 <= c0) so that a NaN cost
    // is also rejected when c0 is positive.
    relativeDecrease = c0 == 0 ? -1.0 : (c0 - c1) / c0;
    // A Wolfe search that ran out of trials hands back its last step even when that step
    // raised the cost; keep the better start point instead of ending the solve worse.
    if (c0 > 0 && !(c1 <= c0)) r = 0;
  }
  if (r <= 0) {
    acceptedStep = 0;
    ForEachSystem([](Equations& e) { e.RestoreState(); });
    relativeDecrease = 0;
  }
  return relativeDecrease;
}

double TSolver::SearchFixed() {
  // Replaces whatever step LineSearch had set: cost 10 and slope 5 give 0.85 · 2 = 1.7. It has to
  // run before SetStep, which invalidates the gradient that the slope needs.
  step = 0.85 * InitialStep();
  const double c = Cost();
  SetStep(step);
  const double b = Cost();
  return std::abs(c) * tolerance > c - b ? 0.0 : step;
}

double TSolver::SearchDecrease(double c0, bool interpolate) {
  // A trial is a success when it lowers the cost by more than |c0|·τ and beats the best
  // so far; the search ends at the first trial after a success that is no better.
  double x = step, p = 0, fp = c0;
  // With c0 = 10, stepFactor 0.5 and no interpolation, trials 4, 2 and 1 costing 12, 8 and 9 stop
  // at the third and return 2.
  double best = std::numeric_limits<double>::infinity();
  double r = 0;
  for (int i = 1; i <= maxLineSearchIterations; ++i) {
    SetStep(x);
    const double fx = Cost();
    if (c0 - fx > std::abs(c0) * tolerance && fx < best) {
      best = fx;
      r = x;
    } else if (r > 0) {
      break;
    }
    const double next =
        interpolate ? InterpolateStep(i, c0, fx, fp, -slope, x, p, stepFactor) : x * stepFactor;
    p = x;
    fp = fx;
    x = next;
  }
  // The next search starts one notch longer than the accepted step, so steps can grow again.
  if (r > 0) step = r / stepFactor;
  return r;
}

double TSolver::SearchWolfe(double c0) {
  double alpha = step;
  step = 1;
  for (int i = 0; i < maxLineSearchIterations; ++i) {
    SetStep(alpha);
    ComputeGradient();
    const double f = Cost();
    const double s = MeanSlope();
    // Shrinks on too little decrease or a steep rise past the minimum, and grows while the cost
    // still falls steeply. With c0 = 100, slope 10, tolerance 1e-4 and alpha 1, it accepts f up to
    // 99.999 with s between -9 and 9.
    if (f > c0 - alpha * tolerance * slope || s < -0.9 * slope) {
      alpha *= 0.7;
    } else if (s > 0.9 * slope) {
      alpha *= 1.5;
    } else {
      return alpha;
    }
  }
  // alpha has already been rescaled after the last trial, so LineSearch is the first to measure
  // the cost at this step.
  return alpha;
}

// Brackets a step that meets the strong Wolfe conditions, letting MoreThuenteStep choose the
// trials. Returns 0 when it gives up, and LineSearch then goes back to the start point.
// Derivatives here are along dx, so they are negative on descent, opposite in sign to slope.
double TSolver::SearchMoreThuente(double c0) {
  constexpr double kCurvature = 0.9;
  constexpr double kExtrapolation = 4.0;
  constexpr double kWidthTolerance = 1e-16;
  constexpr double kStepMin = 1e-20;
  constexpr double kStepMax = 1e20;

  double stp = step;
  step = 1;
  if (!(stp > 0)) return 0;
  const double dginit = -slope;  // derivative along dx at the start
  const double dgtest = tolerance * dginit;
  MoreThuenteState st;
  st.stx = 0;
  st.fx = c0;
  st.dx = dginit;
  st.sty = 0;
  st.fy = c0;
  st.dy = dginit;
  // Starts so wide that the bisection test cannot trigger on the first bracketed interval.
  double width = kStepMax - kStepMin;
  double width1 = 2 * width;
  bool stage1 = true;
  int infoc = 1;

  for (int nfev = 0;;) {
    double stmin, stmax;
    if (st.bracketed) {
      stmin = std::min(st.stx, st.sty);
      stmax = std::max(st.stx, st.sty);
    } else {
      stmin = st.stx;
      // Until a minimiser is bracketed, the next trial may extrapolate: stx = 0 and stp = 1 allow
      // up to 5.
      stmax = stp + kExtrapolation * (stp - st.stx);
    }
    // Clamped before the choice below, so a return to stx = 0 is not raised to kStepMin.
    stp = std::clamp(stp, kStepMin, kStepMax);
    // Out of useful trials: fall back to the best step so far.
    if ((st.bracketed && (stp <= stmin || stp >= stmax)) || nfev >= maxLineSearchIterations - 1 ||
        infoc == 0 || (st.bracketed && stmax - stmin <= kWidthTolerance * stmax))
      stp = st.stx;

    SetStep(stp);
    ComputeGradient();
    const double f = Cost();
    const double dg = -MeanSlope();
    ++nfev;
    // With c0 = 100, slope 10, tolerance 1e-4 and stp = 2, the limit is 99.998.
    const double ftest = c0 + stp * dgtest;

    // Tested before the exits below, so a last trial at the best step still counts if it meets
    // both conditions.
    if (f <= ftest && std::abs(dg) <= kCurvature * (-dginit)) return stp;  // strong Wolfe
    if ((st.bracketed && (stp <= stmin || stp >= stmax)) || infoc == 0) return 0;
    if (stp == kStepMax && f <= ftest && dg <= dgtest) return 0;
    if (stp == kStepMin && (f > ftest || dg >= dgtest)) return 0;
    if (nfev >= maxLineSearchIterations) return 0;
    if (st.bracketed && stmax - stmin <= kWidthTolerance * stmax) return 0;

    if (stage1 && f <= ftest && dg >= std::min(tolerance, kCurvature) * dginit) stage1 = false;
    if (stage1 && f <= st.fx && f > ftest) {
      // Work on the modified function ψ(α) = f(α) − f(0) − α·ftol·f'(0) until a step
      // with sufficient decrease and non-negative ψ' is found.
      MoreThuenteState m = st;
      // f(0) is left out, as a constant shift changes neither differences nor slopes. The lines
      // after the call add the same linear terms back, so st keeps true costs and derivatives.
      m.fx = st.fx - st.stx * dgtest;
      m.fy = st.fy - st.sty * dgtest;
      m.dx = st.dx - dgtest;
      m.dy = st.dy - dgtest;
      infoc = MoreThuenteStep(m, stp, f - stp * dgtest, dg - dgtest, stmin, stmax, stepFactor);
      st.stx = m.stx;
      st.sty = m.sty;
      st.bracketed = m.bracketed;
      st.fx = m.fx + m.stx * dgtest;
      st.fy = m.fy + m.sty * dgtest;
      st.dx = m.dx + dgtest;
      st.dy = m.dy + dgtest;
    } else {
      // A result of 0 makes the next pass try stx once more and then end the search.
      infoc = MoreThuenteStep(st, stp, f, dg, stmin, stmax, stepFactor);
    }
    if (st.bracketed) {
      // Bisect when the interval did not shrink enough over two steps.
      if (std::abs(st.sty - st.stx) >= 0.66 * width1) stp = st.stx + 0.5 * (st.sty - st.stx);
      // width1 trails by two updates: for widths 10, 8 and 7 the last is compared with 0.66 · 10 =
      // 6.6 and triggers a bisection.
      width1 = width;
      width = std::abs(st.sty - st.stx);
    }
  }
}

}  // namespace quarra

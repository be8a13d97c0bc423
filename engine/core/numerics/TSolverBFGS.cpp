/*
 * Turns the negative gradient in each system's mLx into a quasi-Newton step in dx, using a ring of
 * recent (s, y) pairs per system instead of a stored Hessian. Initialize sizes the rings and has
 * to run once the systems are attached. ComputeDirection then adds one pair per system and runs
 * the two-loop recursion, or falls back to steepest descent. All systems share one cursor and
 * update count, so their histories advance together.
 */
#include "engine/core/numerics/TSolverBFGS.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quarra {

using Algebra::VectorAxpy;
using Algebra::VectorDot;
using Algebra::VectorScale;

void TSolverBFGS::Initialize(uint32_t n) {
  TSolver::Initialize(n);
  if (memorySize <= 0) std::printf("memorySize has to be strictly positive.\n");
  mHistory.clear();
  uint32_t largest = 0;
  for (Equations* e : equations) {
    const uint32_t size = e->Size();
    largest = std::max(largest, size);
    std::vector<Pair> pairs;
    if (memorySize <= 0) {
      std::printf("Allocation failure\n");
    } else {
      pairs.resize(size_t(memorySize));
      for (Pair& p : pairs) {
        p.s.Resize(size);
        p.y.Resize(size);
      }
    }
    // An empty list is stored too when memorySize is not positive: entry k must belong to system
    // k, and ComputeDirection compares the two counts.
    mHistory.push_back(std::move(pairs));
  }
  systemSize = int32_t(largest);
  mG.Resize(largest);
  mQ.Resize(largest);
  Reset();
}

void TSolverBFGS::Reset() {
  TSolver::Reset();
  if (memorySize <= 0) std::printf("memorySize has to be strictly positive.\n");
  // Old pairs stay in memory but are not read: a count of 1 limits the next recursion to the pair
  // written just before it.
  updateCount = 1;
  cursor = 0;
  firstStep = true;
}

double TSolverBFGS::LineSearch() {
  if (lineSearchType != LINE_SEARCH_WOLFE && lineSearchType != LINE_SEARCH_INTERPOLATION_WOLFE) {
    std::printf(
        "Must a use a line search satisfying Wolfe conditions. (continue with "
        "LINE_SEARCH_INTERPOLATION_WOLFE)\n");
    lineSearchType = LINE_SEARCH_INTERPOLATION_WOLFE;
  }
  return TSolver::LineSearch();
}

void TSolverBFGS::ComputeDirection() {
  if (std::all_of(equations.begin(), equations.end(), [](Equations* e) { return e->dxReady; }))
    return;
  if (firstStep) {
    firstStep = false;
    SteepestDescent();
    return;
  }
  if (systemSize < 0 || mHistory.size() != equations.size()) {
    std::printf("Not initialized\n");
    SteepestDescent();
    return;
  }
  // Without a history there is nothing to build a quasi-Newton direction from.
  if (memorySize <= 0) {
    SteepestDescent();
    return;
  }
  const int32_t m = memorySize;
  const int32_t used = std::min(updateCount, m);
  ++updateCount;
  cursor = (cursor + 1) % m;
  // With m = 8 and cursor 7, the cursor wraps to 0 and newest is (0 - 1 + 8) % 8 = 7; adding m
  // keeps the operand from going negative.
  const int32_t newest = (cursor - 1 + m) % m;

  for (size_t k = 0; k < equations.size(); ++k) {
    Equations& e = *equations[k];
    if (e.dxReady) continue;
    const uint32_t n = e.Size();
    if (int64_t(n) > int64_t(systemSize)) {
      std::printf("Equation size exceeds the system size. Not good.\n");
      continue;
    }
    std::vector<Pair>& hist = mHistory[k];
    double* g = mG.Data();
    double* q = mQ.Data();
    const double* mLx = e.mLx.Data();
    for (uint32_t i = 0; i < n; ++i) g[i] = -mLx[i];

    // Newest pair: the step just taken and the change of gradient along it.
    Pair& latest = hist[size_t(newest)];
    {
      double* s = latest.s.Data();
      double* y = latest.y.Data();
      const double* x = e.x.Data();
      const double* xPrev = e.x_prev.Data();
      const double* mLxPrev = e.mLx_prev.Data();
      for (uint32_t i = 0; i < n; ++i) {
        s[i] = x[i] - xPrev[i];
        // mLx_prev is the negated previous gradient, so adding it gives the change of gradient.
        y[i] = g[i] + mLxPrev[i];
      }
    }
    double rho = VectorDot(latest.s.Data(), latest.y.Data(), n);
    if (std::abs(rho) < 1e-15) rho = 1;
    latest.rho = rho;
    double yy = VectorDot(latest.y.Data(), latest.y.Data(), n);
    if (yy < 1e-15) yy = 1;
    // Scale of the starting inverse Hessian: s·y = 2 and y·y = 4 give 0.5.
    const double gamma0 = rho / yy;

    // Two-loop recursion over the `used` newest pairs.
    std::copy(g, g + n, q);
    for (int32_t j = 0; j < used; ++j) {
      Pair& p = hist[size_t((newest - j + m) % m)];
      p.alpha = VectorDot(p.s.Data(), q, n) / p.rho;
      VectorAxpy(q, -p.alpha, p.y.Data(), n);
    }
    VectorScale(q, gamma0, n);
    // Runs from oldest to newest, the reverse of the first loop, and needs the alpha that loop
    // stored in each pair.
    for (int32_t j = used - 1; j >= 0; --j) {
      Pair& p = hist[size_t((newest - j + m) % m)];
      const double beta = VectorDot(p.y.Data(), q, n) / p.rho;
      VectorAxpy(q, p.alpha - beta, p.s.Data(), n);
    }

    const double qg = VectorDot(q, g, n);
    const double norms = std::sqrt(VectorDot(q, q, n)) * std::sqrt(VectorDot(g, g, n));
    const double cosine = norms == 0 ? qg : qg / norms;
    // dx is -q, so a positive cosine between q and g means descent. One rejected system discards
    // the directions of all.
    if (cosine < minimumCosine) {
      for (Equations* other : equations) other->dxReady = false;
      Reset();
      SteepestDescent();
      return;
    }
    double* dx = e.dx.Data();
    for (uint32_t i = 0; i < n; ++i) dx[i] = -q[i];
    e.dxReady = true;
  }
}

}  // namespace quarra

#pragma once
// Limited-memory BFGS on top of TSolver: the direction comes from the last m (s, y)
// pairs of every system, and the line search must satisfy the Wolfe conditions.
#include <cstdint>
#include <vector>

#include "engine/core/numerics/TSolver.h"

namespace quarra {

class TSolverBFGS : public TSolver {
 public:
  TSolverBFGS() = default;
  ~TSolverBFGS() override = default;

  void ComputeDirection() override;
  // Also builds the history of every system and resets it.
  void Initialize(uint32_t n) override;
  void Reset() override;
  // Only the two Wolfe searches; any other type switches to the interpolating one for good.
  double LineSearch() override;

  int32_t systemSize = 0;      // largest system, set by Initialize; negative: not initialised
  int32_t memorySize = 8;      // (s, y) pairs kept per system
  int32_t cursor = 0;          // next history entry (circular)
  int32_t updateCount = 1;     // k
  double minimumCosine = 0;    // directions closer than this to orthogonal are rejected
  bool firstStep = true;       // the first direction after a reset is steepest descent

 private:
  struct Pair {
    Algebra::TVector<double> s, y;
    double alpha = 0;
    double rho = 0;
  };
  std::vector<std::vector<Pair>> mHistory;  // per system, memorySize pairs
  Algebra::TVector<double> mG, mQ;
};

}  // namespace quarra

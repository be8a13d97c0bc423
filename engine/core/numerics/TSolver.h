#pragma once
// Minimises the summed cost of one or more equation systems that share the same
// unknowns, moving along the steepest-descent direction with one of five line searches.
// Work on the systems runs in parallel, one system per thread, so systems must not share
// mutable state. The solver object itself belongs to one thread. Problems are printed
// to standard output; the solver then goes on with neutral values.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/numerics/TEquations.h"
#include "engine/core/numerics/TVector.h"

namespace quarra {

enum LineSearchType : int32_t {
  LINE_SEARCH_FIXED = 0,
  LINE_SEARCH_BACKTRACKING = 1,
  LINE_SEARCH_INTERPOLATION = 2,
  LINE_SEARCH_WOLFE = 3,
  LINE_SEARCH_INTERPOLATION_WOLFE = 4,
};

class TSolver {
 public:
  using Equations = TEquations<double>;

  TSolver() = default;
  TSolver(const TSolver&) = delete;
  TSolver& operator=(const TSolver&) = delete;
  virtual ~TSolver() = default;

  virtual void Solve();
  // Sum of the systems' costs at their current unknowns.
  virtual double Cost();
  virtual int EquationCount() const { return int(equations.size()); }
  // Null for an index outside the attached systems.
  virtual Equations* GetEquations(int i) const {
    return i >= 0 && size_t(i) < equations.size() ? equations[size_t(i)] : nullptr;
  }
  // Every system's mLx becomes the summed negative gradient.
  virtual void ComputeGradient();
  virtual void ComputeDirection();
  // Prepares every system for n unknowns.
  virtual void Initialize(uint32_t n);
  virtual double InitialStep();
  virtual void Reset();
  virtual void InvalidateAll();
  // Returns the relative decrease of the cost.
  virtual double LineSearch();
  virtual void SetStep(double alpha);
  virtual bool Converged(double relativeDecrease);

  // Mean over the systems of mLx·dx_save; positive along a descent direction.
  double MeanSlope();
  // The owner keeps the system alive while it is attached.
  void Attach(Equations* e) { equations.push_back(e); }

  int32_t maxIterations = 100;
  double tolerance = 1e-6;       // stop on a smaller relative decrease; sufficient-decrease constant
  double costTargetRatio = 0;    // stop when cost < initial cost × ratio; 0 disables it
  int32_t iterations = 0;
  double relativeDecrease = 0;   // of the last line search
  double step = 0;               // first trial of the next line search; ≤ 0: InitialStep
  double acceptedStep = 0;
  double stepFactor = 0.5;
  int32_t maxLineSearchIterations = 4;
  int32_t lineSearchType = LINE_SEARCH_INTERPOLATION_WOLFE;
  std::vector<Equations*> equations;
  double slope = 0;
  double initialCost = 0;
  bool restart = false;          // on convergence retry once from steepest descent
  Algebra::TVector<double> gradient;

 protected:
  // Steepest descent: every system's dx = mLx.
  void SteepestDescent();

 private:
  double SearchFixed();
  // Backtracking by the step factor, or trials from InterpolateStep.
  double SearchDecrease(double c0, bool interpolate);
  double SearchWolfe(double c0);
  double SearchMoreThuente(double c0);
  void ForEachSystem(void (*op)(Equations&));
};

}  // namespace quarra

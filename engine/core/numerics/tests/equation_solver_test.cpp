/*
 * Drives the steepest descent and BFGS solvers on small problems whose minimum is known, and
 * checks the step interpolation formulas on polynomials. A cost function with an optional gradient
 * is wrapped as an equation system, the solver is attached to it and initialised, the start point
 * is written, and the solve then moves the unknowns inside that system. Other tests call the
 * gradient, direction and line search stages one at a time to reach failures that a whole solve
 * would hide. Printed messages are compared as exact text.
 */
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/numerics/StepInterpolation.h"
#include "engine/core/numerics/TSolverBFGS.h"

namespace {

using quarra::TEquations;
using quarra::TSolver;
using quarra::TSolverBFGS;

std::string Captured() {
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// The search resumes one character after each hit, so overlapping occurrences count too: "aa" is
// found twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// A system given by its cost and gradient as functions of x.
class FunctionEquations : public TEquations<double> {
 public:
  using Fn = std::function<double(const Eigen::VectorXd&, Eigen::VectorXd* grad)>;
  explicit FunctionEquations(Fn f) : mF(std::move(f)) {}

  // A null gradient pointer asks for the cost alone, so each wrapped function has to test it
  // before writing.
  double Evaluate() override { return mF(X(), nullptr); }
  // Stores minus the gradient, the downhill direction, as the solvers expect of mLx. It recomputes
  // on each call without looking at mLxReady, so gradientCalls shows how often a solver really
  // asked.
  void ComputeGradient() override {
    ++gradientCalls;
    Eigen::VectorXd g(x.Size());
    mF(X(), &g);
    for (uint32_t i = 0; i < x.Size(); ++i) mLx.At(i) = -g(i);
    mLxReady = true;
  }
  Eigen::VectorXd X() const {
    Eigen::VectorXd v(x.Size());
    for (uint32_t i = 0; i < x.Size(); ++i) v(i) = x.Get(i);
    return v;
  }
  // Writes as many values as the system has unknowns, so the system must already be sized.
  // Invalidate has to follow, or results worked out for the old point could be taken as current.
  void SetX(const Eigen::VectorXd& v) {
    for (uint32_t i = 0; i < x.Size(); ++i) x.At(i) = v(i);
    Invalidate();
  }
  int gradientCalls = 0;

 private:
  Fn mF;
};

// Σ wᵢ (xᵢ − cᵢ)²: minimum at c.
FunctionEquations::Fn Quadratic(Eigen::VectorXd w, Eigen::VectorXd c) {
  // The weights and centre are captured by copy because the returned function outlives the
  // parameters.
  return [w, c](const Eigen::VectorXd& x, Eigen::VectorXd* g) {
    const Eigen::VectorXd d = x - c;
    if (g) *g = 2 * w.cwiseProduct(d);
    return d.dot(w.cwiseProduct(d));
  };
}

// The minimum is 0 at (1, 1), at the end of a narrow curved valley. At the start (−1.2, 1) a is
// 2.2 and b is −0.44, so the cost is 4.84 + 19.36 = 24.2.
double Rosenbrock(const Eigen::VectorXd& x, Eigen::VectorXd* g) {
  const double a = 1 - x(0), b = x(1) - x(0) * x(0);
  if (g) *g = Eigen::Vector2d(-2 * a - 400 * x(0) * b, 200 * b);
  return a * a + 100 * b * b;
}

// Weighted residuals √wᵢ (p0 + p1 tᵢ − yᵢ) of a line fit.
struct LineFit {
  Eigen::VectorXd t, y, w;
  LineFit() : t(8), y(8), w(8) {
    t << -3.5, -2.5, -1.5, -0.5, 0.5, 1.5, 2.5, 3.5;
    y << 1.1, 2.9, 5.2, 7.1, 8.8, 11.2, 12.9, 15.1;
    w << 1, 2, 1, 3, 1, 0.5, 2, 1;
  }
  Eigen::MatrixXd Design() const {
    Eigen::MatrixXd A(8, 2);
    // Scaling a row by √w makes its squared residual carry the weight w. The fourth point, with t
    // = −0.5 and w = 3, gives the row √3, −0.5·√3.
    for (int i = 0; i < 8; ++i) A.row(i) << std::sqrt(w(i)), std::sqrt(w(i)) * t(i);
    return A;
  }
  Eigen::VectorXd Rhs() const { return w.cwiseSqrt().cwiseProduct(y); }
  FunctionEquations::Fn Fn() const {
    const Eigen::MatrixXd A = Design();
    const Eigen::VectorXd b = Rhs();
    // The matrix and right side are copied into the function, which lets it be used after the
    // LineFit is gone, as Problems does with its local one.
    return [A, b](const Eigen::VectorXd& p, Eigen::VectorXd* g) {
      const Eigen::VectorXd r = A * p - b;
      if (g) *g = 2 * A.transpose() * r;
      return r.squaredNorm();
    };
  }
};

struct Problem {
  const char* name;
  FunctionEquations::Fn fn;
  Eigen::VectorXd start;
  Eigen::VectorXd minimum;
};

// Each problem has an independent reference: the chosen centre, a QR least-squares solution of the
// weighted rows, and the known Rosenbrock minimum.
std::vector<Problem> Problems() {
  LineFit fit;
  Eigen::VectorXd w(3), c(3), start3(3), start2(2), rosenStart(2), one(2);
  w << 1, 2, 3;
  c << 1, -2, 0.5;
  start3 << 3, 3, 3;
  start2 << 0, 0;
  rosenStart << -1.2, 1;
  one << 1, 1;
  return {{"quadratic", Quadratic(w, c), start3, c},
          {"line fit", fit.Fn(), start2, fit.Design().colPivHouseholderQr().solve(fit.Rhs())},
          {"rosenbrock", Rosenbrock, rosenStart, one}};
}

// The order matters: Initialize sizes the attached system, and only then can SetX write the start.
// The cost returned is evaluated afresh at the final point instead of being read from the solver.
double RunSolver(TSolver& solver, FunctionEquations& e, const Eigen::VectorXd& start) {
  solver.Attach(&e);
  solver.Initialize(uint32_t(start.size()));
  e.SetX(start);
  solver.Solve();
  return e.Evaluate();
}

TEST(Solvers, EveryLineSearchReachesTheMinimum) {
  for (const Problem& p : Problems()) {
    const bool rosen = std::string(p.name) == "rosenbrock";
    const double startCost = p.fn(p.start, nullptr);
    for (int type = 0; type <= 4; ++type) {
      FunctionEquations e(p.fn);
      TSolver solver;
      solver.lineSearchType = type;
      solver.maxIterations = 2000;
      solver.maxLineSearchIterations = 20;
      solver.tolerance = 1e-12;
      testing::internal::CaptureStdout();
      const double cost = RunSolver(solver, e, p.start);
      const std::string out = Captured();
      // None of these searches may print a message on a well-posed problem.
      EXPECT_EQ(out, "") << p.name << " type " << type;
      EXPECT_LT(cost, startCost) << p.name << " type " << type;
      // Steepest descent crawls along the Rosenbrock valley, and the fixed step (cost over
      // slope) overshoots once a residual remains: there only the decrease counts.
      const bool residual = std::string(p.name) == "line fit";
      if (!rosen && !(residual && type == quarra::LINE_SEARCH_FIXED)) {
        EXPECT_LT((e.X() - p.minimum).norm(), 1e-2) << p.name << " type " << type;
      }
    }
    for (int type : {3, 4}) {
      FunctionEquations e(p.fn);
      TSolverBFGS solver;
      solver.lineSearchType = type;
      solver.maxIterations = 200;
      solver.maxLineSearchIterations = 20;
      solver.tolerance = 1e-10;
      RunSolver(solver, e, p.start);
      // BFGS must reach the Rosenbrock minimum as well, which steepest descent is not asked to do,
      // and elsewhere come a thousand times closer than the 1e-2 allowed above.
      EXPECT_LT((e.X() - p.minimum).norm(), rosen ? 1e-3 : 1e-5) << p.name << " BFGS " << type;
    }
  }
}

TEST(Solvers, SystemsSharingUnknownsMeetAtTheSummedMinimum) {
  Eigen::VectorXd w = Eigen::VectorXd::Ones(2), a(2), b(2), start = Eigen::VectorXd::Zero(2);
  // With unit weights the summed cost is smallest halfway between the centres (2, 0) and (0, 4),
  // at (1, 2), where each system still costs 1 + 4 = 5.
  a << 2, 0;
  b << 0, 4;
  for (bool bfgs : {false, true}) {
    FunctionEquations e1(Quadratic(w, a)), e2(Quadratic(w, b));
    TSolverBFGS lbfgs;
    TSolver plain;
    TSolver& solver = bfgs ? static_cast<TSolver&>(lbfgs) : plain;
    solver.Attach(&e1);
    solver.Attach(&e2);
    solver.Initialize(2);
    solver.Solve();
    EXPECT_EQ(solver.EquationCount(), 2);
    EXPECT_NEAR(solver.Cost(), e1.Evaluate() + e2.Evaluate(), 1e-15);
    // Each system holds its own copy of the unknowns, so both have to arrive at the shared
    // minimum.
    for (FunctionEquations* e : {&e1, &e2}) {
      EXPECT_NEAR(e->X()(0), 1.0, 1e-5) << bfgs;
      EXPECT_NEAR(e->X()(1), 2.0, 1e-5) << bfgs;
    }
  }
}

// Claims descent along mLx while the cost grows that way: every trial fails.
FunctionEquations::Fn Misleading() {
  // The reported gradient has the wrong sign, so the supposed descent leads away from the origin.
  // From (1, 2) with cost 5, a step t along 2x gives 5·(1 + 2t)², which is larger for any positive
  // t.
  return [](const Eigen::VectorXd& x, Eigen::VectorXd* g) {
    if (g) *g = -2 * x;
    return x.squaredNorm();
  };
}

TEST(Solvers, FailedLineSearchEndsSolveOrRestartsOnce) {
  for (bool restart : {false, true}) {
    FunctionEquations e(Misleading());
    TSolver solver;
    solver.lineSearchType = quarra::LINE_SEARCH_BACKTRACKING;
    solver.restart = restart;
    Eigen::VectorXd start(2);
    start << 1, 2;
    RunSolver(solver, e, start);
    EXPECT_EQ(solver.iterations, 1);
    EXPECT_EQ(solver.relativeDecrease, 0.0);
    EXPECT_EQ(solver.acceptedStep, 0.0);
    // A restart computes the gradient once more before giving up, while the iteration count stays
    // at 1. A second failure must end the solve, or it would never return.
    EXPECT_EQ(e.gradientCalls, restart ? 2 : 1);
    EXPECT_EQ(e.X(), start);
  }
}

TEST(Solvers, NoDescentLeavesTheUnknownsAlone) {
  Eigen::VectorXd start(2);
  start << 1, -1;
  for (int type = 0; type <= 5; ++type) {
    FunctionEquations e(Quadratic(Eigen::VectorXd::Ones(2), Eigen::VectorXd::Zero(2)));
    TSolver solver;
    solver.lineSearchType = type;
    solver.Attach(&e);
    solver.Initialize(2);
    e.SetX(start);
    solver.ComputeGradient();
    // Uphill direction: slope < 0.
    for (uint32_t i = 0; i < 2; ++i) e.dx.At(i) = -e.mLx.Get(i);
    e.dxReady = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(solver.LineSearch(), 0.0);
    const std::string out = Captured();
    EXPECT_LT(solver.slope, 0.0);
    EXPECT_EQ(e.X(), start) << type;
    // The two messages differ only in the final full stop, and the comparison is exact.
    if (type == 3) {
      EXPECT_EQ(out, "dx and mLx have opposite direction.\n");
    } else if (type == 4) {
      EXPECT_EQ(out, "dx and mLx have opposite direction\n");
    }
  }
  // At the minimum the slope is 0: nothing moves either.
  FunctionEquations e(Quadratic(Eigen::VectorXd::Ones(2), start));
  TSolver solver;
  RunSolver(solver, e, start);
  EXPECT_EQ(solver.iterations, 1);
  EXPECT_EQ(e.X(), start);
}

TEST(Solvers, ExhaustedWolfeSearchKeepsTheStartWhenTheCostRose) {
  FunctionEquations e(Quadratic(Eigen::VectorXd::Ones(1), Eigen::VectorXd::Zero(1)));
  TSolver solver;
  solver.lineSearchType = quarra::LINE_SEARCH_WOLFE;
  solver.maxLineSearchIterations = 1;
  solver.Attach(&e);
  solver.Initialize(1);
  e.SetX(Eigen::VectorXd::Ones(1));
  solver.ComputeGradient();
  solver.ComputeDirection();
  solver.step = 100;  // far past the minimum: the one trial fails and 70 comes back
  // The cost is x² and the start is 1, so going downhill by more than 2 ends higher than it began.
  // The search must then report 0 and put the start back.
  EXPECT_EQ(solver.LineSearch(), 0.0);
  EXPECT_EQ(solver.acceptedStep, 0.0);
  EXPECT_EQ(e.X()(0), 1.0);
  // The trial step returns to 1, so a later search does not begin from the oversized value.
  EXPECT_EQ(solver.step, 1.0);
}

TEST(Solvers, ReportsMisuse) {
  TSolver solver;
  testing::internal::CaptureStdout();
  solver.Solve();
  FunctionEquations e(Quadratic(Eigen::VectorXd::Ones(2), Eigen::VectorXd::Zero(2)));
  solver.Attach(&e);
  solver.Initialize(2);
  e.SetX(Eigen::Vector2d(1, 1));
  // No search has this number. The gradient and direction are computed first so that the unknown
  // type is the only thing wrong when LineSearch runs.
  solver.lineSearchType = 9;
  solver.ComputeGradient();
  solver.ComputeDirection();
  EXPECT_EQ(solver.LineSearch(), 0.0);
  EXPECT_EQ(Captured(), "No equations attached to the solver.\nUnknown line seach type\n");
}

TEST(SolverBFGS, NonWolfeSearchSwitchesOnceToInterpolatingWolfe) {
  FunctionEquations e(Quadratic(Eigen::Vector3d(1, 2, 3), Eigen::Vector3d(1, 2, 3)));
  TSolverBFGS solver;
  solver.lineSearchType = quarra::LINE_SEARCH_BACKTRACKING;
  testing::internal::CaptureStdout();
  RunSolver(solver, e, Eigen::Vector3d::Zero());
  const std::string out = Captured();
  // The solver replaces its own lineSearchType at the first complaint, so the message appears once
  // even though several iterations follow.
  EXPECT_EQ(Count(out, "Must a use a line search satisfying Wolfe conditions. (continue with "
                       "LINE_SEARCH_INTERPOLATION_WOLFE)\n"),
            1u);
  EXPECT_GT(solver.iterations, 1);
  EXPECT_EQ(solver.lineSearchType, quarra::LINE_SEARCH_INTERPOLATION_WOLFE);
  EXPECT_LT((e.X() - Eigen::Vector3d(1, 2, 3)).norm(), 1e-4);
}

TEST(SolverBFGS, FirstStepIsSteepestDescentSecondUsesOnePair) {
  const Eigen::Vector3d w(1, 4, 9), c(1, 1, 1), x0(0, 0, 0);
  auto fn = Quadratic(w, c);
  FunctionEquations e(fn);
  TSolverBFGS solver;
  solver.maxIterations = 1;
  RunSolver(solver, e, x0);
  Eigen::VectorXd g0(3);
  fn(x0, &g0);
  const Eigen::VectorXd x1 = e.X();
  // With no history the direction is minus the gradient. Both vectors are normalised because the
  // line search decides the length and only the direction is being tested.
  EXPECT_NEAR((x1 - x0).normalized().dot(-g0.normalized()), 1.0, 1e-12);

  solver.maxIterations = 1;
  solver.Solve();  // continues from x1 with the history of the first step
  Eigen::VectorXd g1(3);
  fn(x1, &g1);
  const Eigen::VectorXd s = x1 - x0, y = g1 - g0;
  // From here the two-loop recursion is worked by hand for one pair. rho is s·y itself, not its
  // reciprocal, so the formulas below divide by it.
  const double rho = s.dot(y);
  const double alpha = s.dot(g1) / rho;
  Eigen::VectorXd q = g1 - alpha * y;
  // The factor s·y / y·y stands in for the initial inverse Hessian and has to be applied between
  // the two corrections. The next line then adds s times the difference of the two coefficients.
  q *= rho / y.dot(y);
  q += (alpha - y.dot(q) / rho) * s;
  const Eigen::VectorXd step = e.X() - x1;
  EXPECT_NEAR(step.normalized().dot(-q.normalized()), 1.0, 1e-9);
}

TEST(SolverBFGS, NoMemoryRunsAsSteepestDescent) {
  for (int memory : {0, -3}) {
    // Equal weights make the cost contours circles, so steepest descent points straight at the
    // minimum and converges even with no stored pairs.
    FunctionEquations e(Quadratic(Eigen::Vector2d(1, 1), Eigen::Vector2d(2, -1)));
    TSolverBFGS solver;
    solver.memorySize = memory;
    testing::internal::CaptureStdout();
    RunSolver(solver, e, Eigen::Vector2d::Zero());
    const std::string out = Captured();
    EXPECT_NE(out.find("memorySize has to be strictly positive.\n"), std::string::npos);
    EXPECT_NE(out.find("Allocation failure\n"), std::string::npos);
    EXPECT_LT((e.X() - Eigen::Vector2d(2, -1)).norm(), 1e-3);
  }
}

TEST(SolverBFGS, CostTargetRatioStopsEarly) {
  auto fn = Quadratic(Eigen::Vector3d(1, 2, 3), Eigen::Vector3d(1, 2, 3));
  FunctionEquations full(fn), early(fn);
  TSolverBFGS a, b;
  // The start costs 1·1 + 2·4 + 3·9 = 36. With a ratio of 0.5 the solve must end after one
  // iteration, while the solver left at its default carries on.
  b.costTargetRatio = 0.5;
  RunSolver(a, full, Eigen::Vector3d::Zero());
  RunSolver(b, early, Eigen::Vector3d::Zero());
  EXPECT_EQ(b.iterations, 1);
  EXPECT_GT(a.iterations, b.iterations);
}

TEST(StepInterpolation, PolynomialMinima) {
  auto q = [](double t) { return 2 * (t - 1.5) * (t - 1.5) + 3; };
  // The three samples are 7.5, 3.5 and 15.5, which fix the parabola and its lowest point at 1.5.
  EXPECT_NEAR(quarra::QuadraticMinimum(0, q(0), 1, q(1), 4, q(4)), 1.5, 1e-12);
  EXPECT_EQ(quarra::QuadraticMinimum(0, 1, 1, 2, 2, 3), 0.0);  // collinear: a = 0

  struct Cubic {
    double a, b, c, d, expected;
  } cubics[] = {
      {1, 0, -3, 0, 1},    // t³ − 3t: local minimum at +1
      {-1, 0, 3, 0, -1},   // −t³ + 3t: the lower stationary value is at −1
      {1, -3, 3, -1, 1},   // (t − 1)³: the two stationary points coincide
      {1, 0, 1, 0, 0},     // no stationary point
      {0, 1, -2, 0, 0},    // not cubic
  };
  for (const Cubic& k : cubics) {
    auto f = [&](double t) { return ((k.a * t + k.b) * t + k.c) * t + k.d; };
    const double t0 = 0.5;
    // The slope of the cubic at t0 goes in with three values, four conditions for four
    // coefficients. The tolerance is wider than for the parabola because a double root, as in (t −
    // 1)³, magnifies rounding: an error of 1e-16 under the square root becomes 1e-8.
    const double g0 = (3 * k.a * t0 + 2 * k.b) * t0 + k.c;
    EXPECT_NEAR(quarra::CubicMinimum(t0, f(t0), g0, 2, f(2), -2, f(-2)), k.expected, 1e-6)
        << k.a << " " << k.b << " " << k.c;
  }
}

TEST(StepInterpolation, TrialsAndFallbacks) {
  // The start has cost c0 and slope g0, and fx and fp are the costs at x and p. In the fourth case
  // the parabola has a = 5 − 1 + 0.01 = 4.01 and its minimum at 0.01/8.02 = 0.0012, too close to
  // 0, so the step 1 is multiplied by the factor 0.5. In the second a is 0, and since the cost
  // fell the step becomes 1/0.5 = 2.
  struct Case {
    int trial;
    double c0, fx, fp, g0, x, p, expected;
  } cases[] = {
      {1, 1, 1, 0, -2, 2, 0, 1},         // quadratic 1 − 2t + t² from one trial
      {1, 1, 0, 0, -1, 1, 0, 2},         // linear model: decrease, grow by 1/γ
      {1, 1, 0, 0, -2, 1, 0, 2},         // minimum at the trial itself: grow
      {1, 1, 5, 0, -0.01, 1, 0, 0.5},    // minimum too close to 0 and cost rose: shrink
      {2, 1, 0.25, 1, -2, 0.5, 2, 1},    // quadratic through (0,1), (0.5,0.25), (2,1)
  };
  for (const Case& c : cases)
    EXPECT_NEAR(quarra::InterpolateStep(c.trial, c.c0, c.fx, c.fp, c.g0, c.x, c.p, 0.5), c.expected,
                1e-12)
        << "trial " << c.trial << " x " << c.x;
}

}  // namespace

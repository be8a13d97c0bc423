// The state operations of an equation system and the numeric derivatives of a
// least-squares system, checked against hand-computed values and Eigen.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/numerics/TEquationsQuadsum.h"
#include "engine/core/numerics/TMatrix.h"
#include "engine/core/numerics/TSolverBFGS.h"

namespace quarra {
namespace {

// Residual i = weight_i · (a·t_i + b − y_i): a weighted line fit over x = (a, b).
class LineFit : public TEquationsQuadsum<double> {
 public:
  LineFit(std::vector<double> t, std::vector<double> y, std::vector<double> w) : t_(t), y_(y), w_(w) {}
  void BuildCorrespondences(uint32_t n) override {
    TEquationsQuadsum<double>::BuildCorrespondences(n);
    residuals.Resize(static_cast<uint32_t>(t_.size()));
  }
  void UpdateModel() override {
    if (modelReady) return;
    ++models;
    Invalidate();
    modelReady = true;
  }
  void ComputeResiduals() override {
    if (residualsReady) return;
    UpdateModel();
    for (uint32_t i = 0; i < residuals.Size(); ++i) residuals.At(i) = w_[i] * (x.Get(0) * t_[i] + x.Get(1) - y_[i]);
    residualsReady = true;
  }
  int models = 0;

 private:
  std::vector<double> t_, y_, w_;
};

LineFit TenPoints() {
  std::vector<double> t, y, w;
  for (int i = 0; i < 10; ++i) {
    t.push_back(i * 0.5);
    y.push_back(1.5 * i * 0.5 - 2.0 + ((i * 7) % 5 - 2) * 0.1);
    w.push_back(1.0 + 0.1 * i);
  }
  return LineFit(t, y, w);
}

std::string Captured(const std::function<void()>& body) {
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  body();
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

TEST(Equations, StepIsAlwaysTakenFromTheSavedStart) {
  LineFit e = TenPoints();
  e.BuildCorrespondences(2);
  e.x.At(0) = 1.0;
  e.x.At(1) = 2.0;
  e.dx.At(0) = 0.5;
  e.dx.At(1) = -1.0;
  e.dxReady = true;
  e.mLxReady = true;
  e.SaveState();
  e.Step(1.0);
  e.Step(3.0);  // not 1 + 3 steps
  EXPECT_DOUBLE_EQ(e.x.Get(0), 1.0 + 3.0 * 0.5);
  EXPECT_DOUBLE_EQ(e.x.Get(1), 2.0 - 3.0);
  EXPECT_FALSE(e.dxReady);
  EXPECT_FALSE(e.mLxReady);
  // RestoreState brings the flags back as they were saved.
  e.RestoreState();
  EXPECT_TRUE(e.dxReady);
  EXPECT_TRUE(e.mLxReady);
  EXPECT_DOUBLE_EQ(e.x.Get(0), 1.0);
  // A step without a direction says so and is still taken.
  e.dxReady = false;
  e.SaveState();
  EXPECT_EQ(Captured([&] { e.Step(2.0); }), "dx not ready\n");
  EXPECT_DOUBLE_EQ(e.x.Get(0), 2.0);
}

TEST(Equations, BuildCorrespondencesOfZeroLeavesEverythingEmpty) {
  LineFit e = TenPoints();
  e.BuildCorrespondences(3);
  e.mLxReady = e.dxReady = e.modelReady = e.residualsReady = true;
  e.BuildCorrespondences(0);
  for (auto* v : {&e.x, &e.mLx, &e.dx, &e.x_prev, &e.dx_prev, &e.mLx_prev, &e.x_save, &e.dx_save, &e.mLx_save})
    EXPECT_EQ(v->Size(), 0u);
  EXPECT_FALSE(e.mLxReady || e.dxReady || e.modelReady || e.residualsReady);
  EXPECT_EQ(e.eps, 1e-9);
}

TEST(Equations, GradientIsMinusTheCentralDifferenceOfTheDataCost) {
  LineFit e = TenPoints();
  e.BuildCorrespondences(2);
  e.eps = 1e-4;
  e.x.At(0) = 0.3;
  e.x.At(1) = -0.7;
  // Type 0 with weight 0: mLx is minus the data gradient 2 Σ r_i ∂r_i.
  e.ComputeGradient();
  ASSERT_TRUE(e.mLxReady);
  e.Evaluate();
  double g0 = 0, g1 = 0;
  for (int i = 0; i < 10; ++i) {
    const double t = i * 0.5, w = 1.0 + 0.1 * i;
    g0 += 2 * e.residuals.Get(i) * w * t;
    g1 += 2 * e.residuals.Get(i) * w;
  }
  EXPECT_NEAR(e.mLx.Get(0), -g0, 1e-6);
  EXPECT_NEAR(e.mLx.Get(1), -g1, 1e-6);
  // x is as before and a ready gradient is not computed again.
  EXPECT_EQ(e.x.Get(0), 0.3);
  const int models = e.models;
  e.ComputeGradient();
  EXPECT_EQ(e.models, models);
}

TEST(Equations, RegularisationGradientByType) {
  LineFit e = TenPoints();
  e.BuildCorrespondences(2);
  e.regularizationWeight = 0.5;
  e.x.At(0) = 0.0;
  e.x.At(1) = -2.0;
  e.regularizationType = 1;
  e.ResetGradient();
  e.AddRegularizationGradient();
  EXPECT_EQ(e.mLx.Get(0), 0.0);  // a parameter at 0 is left alone
  EXPECT_EQ(e.mLx.Get(1), 0.5);
  e.regularizationType = 0;
  e.ResetGradient();
  e.AddRegularizationGradient();
  EXPECT_EQ(e.mLx.Get(1), 2.0);  // -2 w x
  e.Evaluate();
  EXPECT_DOUBLE_EQ(e.regularizationCost, 0.5 * 4.0);
}

// A parameter so large that ±eps is lost in rounding: the divisor becomes 1.
TEST(Equations, APerturbationLostInRoundingDividesByOne) {
  LineFit e = TenPoints();
  e.BuildCorrespondences(2);
  e.x.At(0) = 1e20;
  e.ComputeGradient();
  EXPECT_EQ(e.mLx.Get(0), 0.0);  // C+ - C- = 0, not 0 / 0
  EXPECT_TRUE(std::isfinite(e.mLx.Get(1)));
}

TEST(Equations, JacobianWithAStrideTakesEveryThirdResidual) {
  LineFit e = TenPoints();
  e.BuildCorrespondences(2);
  e.eps = 1e-3;
  Algebra::TMatrix<double> J(2, 4);
  const std::string out = Captured([&] { e.ComputeJacobian(J, 0, 2, 3); });
  EXPECT_EQ(out, "Using numeric gradient.\n");
  for (int j = 0; j < 3; ++j) {
    const int i = 3 * j;  // residuals 0, 3, 6
    EXPECT_NEAR(J.At(0, j), (1.0 + 0.1 * i) * i * 0.5, 1e-6) << j;
    EXPECT_NEAR(J.At(1, j), 1.0 + 0.1 * i, 1e-6) << j;
  }
  EXPECT_EQ(J.At(0, 3), 0.0);  // 10 / 3 = 3 columns
}

TEST(Equations, WeightedLineFitSolvedByBfgsMatchesLeastSquares) {
  LineFit e = TenPoints();
  e.eps = 1e-6;
  TSolverBFGS solver;
  solver.maxIterations = 200;
  solver.tolerance = 1e-14;
  solver.Attach(&e);
  solver.Initialize(2);
  solver.Solve();
  Eigen::MatrixXd A(10, 2);
  Eigen::VectorXd b(10);
  for (int i = 0; i < 10; ++i) {
    const double t = i * 0.5, w = 1.0 + 0.1 * i;
    A(i, 0) = w * t;
    A(i, 1) = w;
    b(i) = w * (1.5 * t - 2.0 + ((i * 7) % 5 - 2) * 0.1);
  }
  const Eigen::Vector2d expected = A.colPivHouseholderQr().solve(b);
  EXPECT_NEAR(e.x.Get(0), expected(0), 1e-5);
  EXPECT_NEAR(e.x.Get(1), expected(1), 1e-5);
}

}  // namespace
}  // namespace quarra

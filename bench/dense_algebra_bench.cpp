// Dense algebra and the BFGS solver against Eigen where Eigen does the same work.
// "vs_eigen" is our time over Eigen's on the same input (below 1 means faster).
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <chrono>

#include "engine/core/numerics/TSolverBFGS.h"
#include "engine/core/numerics/TSquareMatrix.h"

namespace {

using namespace quarra::Algebra;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Copies through the element accessors, so the storage orders of the two matrices need not agree.
void Load(const Eigen::MatrixXd& A, TMatrix<double>& M) {
  M.Resize(uint32_t(A.rows()), uint32_t(A.cols()));
  for (int i = 0; i < A.rows(); ++i)
    for (int j = 0; j < A.cols(); ++j) M.At(uint32_t(i), uint32_t(j)) = A(i, j);
}

void BM_DecomposeLUApplyInverse(benchmark::State& state) {
  const int n = int(state.range(0));
  // Random gives entries in [-1, 1], so adding n to the diagonal keeps the matrix far from
  // singular. For n = 500 a diagonal entry is at least 499, and the other 499 entries of its row
  // sum to at most 499 in magnitude.
  const Eigen::MatrixXd A =
      Eigen::MatrixXd::Random(n, n) + double(n) * Eigen::MatrixXd::Identity(n, n);
  const Eigen::VectorXd b = Eigen::VectorXd::Random(n);
  TVector<double> bv{uint32_t(n)}, s{uint32_t(n)};
  for (int i = 0; i < n; ++i) bv.At(uint32_t(i)) = b(i);
  double ours = 0, eigen = 0;
  for (auto _ : state) {
    // Built and loaded anew in each pass, before t0, so the factorisation starts from A and the
    // copying is not timed.
    TSquareMatrix<double> M{uint32_t(n), PIVOT_PARTIAL};
    Load(A, M);
    const auto t0 = Clock::now();
    M.DecomposeLU();
    M.ApplyInverse(bv, s, PRODUCT_ASSIGN);
    const auto t1 = Clock::now();
    Eigen::PartialPivLU<Eigen::MatrixXd> lu(A);
    Eigen::VectorXd x = lu.solve(b);
    const auto t2 = Clock::now();
    benchmark::DoNotOptimize(s.Data()[0]);
    benchmark::DoNotOptimize(x.data());
    ours += Seconds(t0, t1);
    eigen += Seconds(t1, t2);
    // The reported time is ours alone; Eigen's share shows only in the counter.
    state.SetIterationTime(Seconds(t0, t1));
  }
  // A ratio of sums over all passes: 30 ms against 20 ms gives 1.5.
  state.counters["vs_eigen"] = ours / eigen;
}
BENCHMARK(BM_DecomposeLUApplyInverse)->Arg(500)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SetGram(benchmark::State& state) {
  const int n = int(state.range(0));
  const Eigen::MatrixXd A = Eigen::MatrixXd::Random(n, n);
  TMatrix<double> M;
  Load(A, M);
  TSquareMatrix<double> G{uint32_t(n)};
  double ours = 0, eigen = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    G.SetGram(M, PRODUCT_ASSIGN);
    const auto t1 = Clock::now();
    // Eigen forms the full product, both triangles, and allocates the result within its timed
    // span.
    Eigen::MatrixXd E = A * A.transpose();
    const auto t2 = Clock::now();
    benchmark::DoNotOptimize(E.data());
    ours += Seconds(t0, t1);
    eigen += Seconds(t1, t2);
    state.SetIterationTime(Seconds(t0, t1));
  }
  state.counters["vs_eigen"] = ours / eigen;
}
BENCHMARK(BM_SetGram)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond);

// Σ wᵢ (xᵢ − 1)² with spread weights, so the BFGS direction differs from the gradient.
class SpreadQuadratic : public quarra::TEquations<double> {
 public:
  double Evaluate() override {
    double s = 0;
    for (uint32_t i = 0; i < x.Size(); ++i) s += W(i) * (x.Get(i) - 1) * (x.Get(i) - 1);
    return s;
  }
  void ComputeGradient() override {
    // Stores the negative gradient. With x = 0 and weight 1 the entry is 2, which points towards
    // the minimum at 1.
    for (uint32_t i = 0; i < x.Size(); ++i) mLx.At(i) = -2 * W(i) * (x.Get(i) - 1);
    mLxReady = true;
  }

 private:
  // Weights run from 1 to 17 and repeat every 17 entries.
  static double W(uint32_t i) { return 1.0 + double(i % 17); }
};

void BM_BFGSIteration(benchmark::State& state) {
  const uint32_t n = uint32_t(state.range(0));
  SpreadQuadratic e;
  quarra::TSolverBFGS solver;
  solver.Attach(&e);
  solver.Initialize(n);
  // Limits each Solve to one iteration, so the two calls in the loop are two separate steps.
  solver.maxIterations = 1;
  for (auto _ : state) {
    state.PauseTiming();
    e.x.SetZero();
    // x was just set directly, so values computed for the old x must not be reused.
    e.Invalidate();
    solver.Reset();
    solver.Solve();  // the steepest-descent step that gives the history its first pair
    state.ResumeTiming();
    solver.Solve();  // one quasi-Newton iteration
  }
}
BENCHMARK(BM_BFGSIteration)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace

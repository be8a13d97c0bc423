// The sparse kernels of the reconstruction against Eigen on one depth matrix of a
// sampled sphere (the Laplacian between each node and its 5x5x5 neighbours), the two
// depth solvers on depths 7 to 9, and the sample tree of one million samples.
#include <benchmark/benchmark.h>

#include <Eigen/IterativeLinearSolvers>
#include <Eigen/SparseCore>
#include <cmath>

#include "engine/reconstruction/poisson/MemoryProbe.h"
#include "engine/reconstruction/poisson/NodeAllocator.h"
#include "engine/reconstruction/poisson/Octree.h"
#include "engine/reconstruction/poisson/SparseSymmetricMatrix.h"
#include "engine/refine/tests/support/SampleListStream.h"

namespace {
using namespace quarra::poisson;

class SphereStream : public quarra::testing::SampleListStream {
 public:
  explicit SphereStream(int count) : SampleListStream(quarra::testing::SphereSampleList(count, 10, 1)) {}
};

struct SphereTree {
  // The allocator is reset and switched on and the node counter set to zero before the Octree
  // exists, because these are globals that its nodes depend on from the first one.
  explicit SphereTree(int samples, int depth) : stream(samples) {
    nodeAllocator.ResetAllocator();
    useNodeAllocator = true;
    nodeAllocator.SetBlockSize(4096);
    SetNodeCounter(0);
    octree = std::make_unique<Octree>();
    SampleTreeParameters p;
    p.maxDepth = depth;
    p.roiDepth = depth;
    // Splatting works two depths above the finest, for example at depth 7 for a tree of depth 9.
    p.splatDepth = depth - 2;
    p.scaleFactor = 1.1;
    stream.Rewind();
    count = octree->BuildSampleTree(stream, p, samplePoints, normals, density, centre);
  }
  ~SphereTree() {
    // The octree goes before the blocks are released, since its nodes were created with the
    // allocator switched on.
    octree.reset();
    nodeAllocator.ReleaseThreadBlocks();
    nodeAllocator.ResetAllocator();
  }
  SphereStream stream;
  std::unique_ptr<Octree> octree;
  SamplePoints samplePoints;
  NormalField normals;
  std::vector<double> density, centre;
  int count = 0;
};

// The Laplacian of the deepest depth in the symmetric filling and as an Eigen matrix.
void DepthMatrix(Octree& octree, SparseSymmetricMatrix& m, Eigen::SparseMatrix<double>& eigen) {
  const SortedNodeTable& t = octree.sNodes;
  // The nodes of one depth are contiguous in the table, so row r stands for node begin + r and a
  // column is a node number minus begin.
  const int d = t.depthLevels - 1, begin = t.DepthBegin(d), count = t.DepthEnd(d) - begin;
  std::vector<IntegralTable> integrals;
  octree.fData.BuildIntegralTables(integrals, false);
  NeighborCache cache(d);
  m.Resize(count);
  std::vector<Eigen::Triplet<double>> triplets;
  for (int r = 0; r < count; ++r) {
    OctNode* n = t.nodes[static_cast<std::size_t>(begin + r)];
    NeighborBox5 box;
    cache.GetNeighbors5(n, box);
    int on[3] = {n->Offset(0), n->Offset(1), n->Offset(2)};
    std::vector<MatrixEntry> row;
    for (OctNode* q : box.n) {
      // Neighbour slots can be null where the tree has no node. Dropping lower-numbered neighbours
      // leaves the diagonal and the upper triangle, so each pair is handled once, from its
      // lower-numbered node.
      if (!q || q->nodeNumber < n->nodeNumber) continue;
      int oq[3] = {q->Offset(0), q->Offset(1), q->Offset(2)};
      double v = Octree::LaplacianEntry(integrals, d, on, oq, false);
      const int col = q->nodeNumber - begin;
      triplets.emplace_back(r, col, v);
      // Eigen receives both triangles. As a pair comes up only once, setFromTriplets, which sums
      // repeated positions, has nothing to add together.
      if (col != r) triplets.emplace_back(col, r, v);
      // Halved only after the Eigen triplet took the full value. The symmetric form applies a
      // stored entry to (row, col) and to (col, row), so on the diagonal the two halves add up to
      // the entry again.
      if (q == n) v /= 2;
      row.push_back({col, v});
    }
    m.SetRowSize(r, static_cast<int>(row.size()));
    std::copy(row.begin(), row.end(), m.Row(r));
  }
  eigen.resize(count, count);
  eigen.setFromTriplets(triplets.begin(), triplets.end());
}

// Built on the first call and then shared by the product and conjugate-gradient benchmarks, whose
// setup runs before their timed loops.
SphereTree& Sphere() {
  static SphereTree tree(200000, 8);
  return tree;
}

void Product(benchmark::State& state) {
  SparseSymmetricMatrix m;
  Eigen::SparseMatrix<double> e;
  DepthMatrix(*Sphere().octree, m, e);
  std::vector<double> x(static_cast<std::size_t>(m.Rows()), 1.0), out(x.size());
  // The thread argument reaches Multiply only as the number of buffers.
  std::vector<std::vector<double>> buffers(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    m.Multiply(x.data(), out.data(), buffers, false);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["rows"] = m.Rows();
}
BENCHMARK(Product)->Arg(1)->Arg(4)->ArgName("threads")->Unit(benchmark::kMillisecond);

void EigenProduct(benchmark::State& state) {
  SparseSymmetricMatrix m;
  Eigen::SparseMatrix<double> e;
  DepthMatrix(*Sphere().octree, m, e);
  Eigen::VectorXd x = Eigen::VectorXd::Ones(e.rows()), out;
  for (auto _ : state) {
    // Reads just the upper triangle of the full matrix, so Eigen also does a symmetric product and
    // the two timings compare like with like.
    out = e.selfadjointView<Eigen::Upper>() * x;
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(EigenProduct)->Unit(benchmark::kMillisecond);

void ConjugateGradients(benchmark::State& state) {
  SparseSymmetricMatrix m;
  Eigen::SparseMatrix<double> e;
  DepthMatrix(*Sphere().octree, m, e);
  std::vector<double> b(static_cast<std::size_t>(m.Rows()), 1.0), x(b.size());
  std::vector<std::vector<double>> buffers(static_cast<std::size_t>(state.range(0)));
  int iterations = 0;
  // The 100 and 1e-30 match the step cap and tolerance given to Eigen below. The counter reports
  // the last solve only.
  for (auto _ : state) iterations = m.SolveCG(b.data(), 100, x.data(), buffers, 1e-30, true, true, false);
  state.counters["iterations"] = iterations;
}
BENCHMARK(ConjugateGradients)->Arg(1)->Arg(4)->ArgName("threads")->Unit(benchmark::kMillisecond);

void EigenConjugateGradients(benchmark::State& state) {
  SparseSymmetricMatrix m;
  Eigen::SparseMatrix<double> e;
  DepthMatrix(*Sphere().octree, m, e);
  // The same system with the mean term the reconstruction adds (a rank-one shift of 1/n).
  Eigen::ConjugateGradient<Eigen::SparseMatrix<double>, Eigen::Lower | Eigen::Upper, Eigen::IdentityPreconditioner> cg;
  cg.setMaxIterations(100);
  // A relative residual of 1e-30 is far below double rounding, about 1e-16, so the cap of 100
  // steps is what bounds the run.
  cg.setTolerance(1e-30);
  // Done ahead of the loop, so the timing covers the solve alone.
  cg.compute(e);
  Eigen::VectorXd b = Eigen::VectorXd::Ones(e.rows()), x;
  for (auto _ : state) {
    x = cg.solve(b);
    benchmark::DoNotOptimize(x.data());
  }
  state.counters["iterations"] = static_cast<double>(cg.iterations());
}
BENCHMARK(EigenConjugateGradients)->Unit(benchmark::kMillisecond);

// One depth solved by Gauss-Seidel over its slice window or by conjugate gradients
// over the whole depth, 8 iterations each, with the memory peak of the call.
SphereTree& DeepSphere() {
  // Depth 9 covers the three depths that DepthSolve asks for, so its six cases share one tree.
  static SphereTree tree(300000, 9);
  return tree;
}

void DepthSolve(benchmark::State& state) {
  SphereTree& s = DeepSphere();
  Octree& octree = *s.octree;
  octree.threads = 4;
  const int d = static_cast<int>(state.range(0));
  const bool gaussSeidel = state.range(1) != 0;
  std::vector<double> constraints;
  // Constraints and integral tables are the same for both solvers and are prepared outside the
  // timing.
  octree.ComputeDivergenceConstraints(s.normals, constraints);
  std::vector<IntegralTable> integrals;
  octree.fData.BuildIntegralTables(integrals, false);
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Fresh vectors for each pass, so a solve never starts from an earlier result. They are
    // allocated before the baseline is read, which keeps them out of the memory figure.
    std::vector<double> solution(constraints.size(), 0.0), coarser(constraints.size(), 0.0), rhs = constraints;
    // Reset first, then read the baseline: the peak reported later belongs to this solve and not
    // to building the tree.
    ResetMemoryPeak();
    const double before = CurrentMemoryMegabytes();
    state.ResumeTiming();
    if (gaussSeidel)
      octree.SolveDepthGS(s.samplePoints, d, integrals, solution, rhs, coarser, 8, false, nullptr, false);
    else
      octree.SolveDepthCG(s.samplePoints, d, integrals, solution, rhs, coarser, 8, false, nullptr, 1e-3);
    peak = PeakMemoryMegabytes() - before;
  }
  state.counters["rows"] = octree.sNodes.DepthEnd(d) - octree.sNodes.DepthBegin(d);
  state.counters["peak_MiB"] = peak;
  // At most 2k - 1 slice matrices live at once on the Gauss-Seidel path.
  state.counters["window_slices"] = gaussSeidel ? std::min(1 << d, 15) : 1 << d;
}
BENCHMARK(DepthSolve)->ArgsProduct({{7, 8, 9}, {0, 1}})->ArgNames({"depth", "gauss_seidel"})->Unit(benchmark::kMillisecond)->Iterations(1);

void SampleTree(benchmark::State& state) {
  for (auto _ : state) {
    // Generating the samples and destroying the tree fall inside the timing as well. The node
    // count is read in the loop because the tree ends with each pass.
    SphereTree tree(1000000, 9);
    benchmark::DoNotOptimize(tree.count);
    state.counters["nodes"] = static_cast<double>(tree.octree->sNodes.NodeCount());
  }
}
BENCHMARK(SampleTree)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

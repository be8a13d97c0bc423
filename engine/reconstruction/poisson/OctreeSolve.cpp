// The depth solvers (conjugate gradients on a whole depth, Gauss-Seidel on a window of
// z slices) and the coarse-to-fine driver.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

#include "engine/reconstruction/poisson/Console.h"
#include "engine/reconstruction/poisson/MemoryProbe.h"
#include "engine/reconstruction/poisson/Octree.h"
#include "engine/reconstruction/poisson/RowBlocks.h"
#include "engine/reconstruction/poisson/WallClock.h"

namespace quarra::poisson {
namespace {

// Preparation shared by both depth solvers: the accumulated coarser solution gains the
// depth above, the samples of this depth get its value, X takes the current solution.
double Prepare(Octree& octree, SamplePoints& samplePoints, int d, std::vector<double>& solution, std::vector<double>& coarser,
               std::vector<double>& x) {
  const SortedNodeTable& t = octree.sNodes;
  const int team = std::max(octree.threads, 1);
  double evaluation = 0;
  // With minDepth 0 and d = 3, the sum held at depth 1 is first carried to depth 2, then the
  // solution of depth 2 is added. At d - 1, coarser thus stands for the depths above d together.
  // SetCoarserPointValues reads that sum and so has to come last.
  if (d > octree.minDepth) {
    if (d - 2 >= octree.minDepth)
      octree.ProlongToFiner(d - 1, coarser.data() + t.DepthBegin(d - 2), coarser.data() + t.DepthBegin(d - 1));
    const int above = t.DepthBegin(d - 1);
    ForRows(t.DepthEnd(d - 1) - above, team, kVectorRowsPerBlock, [&](std::int64_t from, std::int64_t to) {
      for (std::int64_t i = above + from; i < above + to; ++i)
        coarser[static_cast<std::size_t>(i)] += solution[static_cast<std::size_t>(i)];
    });
    if (octree.constrainValues) {
      const double start = WallClockSeconds();
      octree.SetCoarserPointValues(samplePoints, d, coarser);
      evaluation = WallClockSeconds() - start;
    }
  }
  const int begin = t.DepthBegin(d), n = t.DepthEnd(d) - begin;
  // x counts from the depth's first node, solution by node number over the whole tree; Store makes
  // the reverse copy.
  x.assign(static_cast<std::size_t>(n), 0.0);
  ForRows(n, team, kVectorRowsPerBlock, [&](std::int64_t from, std::int64_t to) {
    for (std::int64_t i = from; i < to; ++i) x[static_cast<std::size_t>(i)] = solution[static_cast<std::size_t>(begin + i)];
  });
  return evaluation;
}

void Store(const Octree& octree, int d, const std::vector<double>& x, std::vector<double>& solution) {
  const int begin = octree.sNodes.DepthBegin(d), n = static_cast<int>(x.size());
  ForRows(n, std::max(octree.threads, 1), kVectorRowsPerBlock, [&](std::int64_t from, std::int64_t to) {
    for (std::int64_t i = from; i < to; ++i) solution[static_cast<std::size_t>(begin + i)] = x[static_cast<std::size_t>(i)];
  });
}

// The right-hand side of a node: its constraint, or 0 outside the data range when the
// boundary is free.
double Rhs(const Octree& octree, const std::vector<double>& constraints, int index) {
  const OctNode* n = octree.sNodes.nodes[static_cast<std::size_t>(index)];
  // The same test in BuildRows gives such a node a row of one entry, so matrix and right-hand side
  // must keep agreeing on it.
  return octree.BoundaryType() != 0 || IsInset(*n) ? constraints[static_cast<std::size_t>(index)] : 0.0;
}

// Squared residual of full rows [0, rows) of a slice matrix: sum of (M X - B)^2.
double SliceResidual(const SparseSymmetricMatrix& m, const std::vector<double>& x, const std::vector<double>& b, int offset,
                     int team) {
  const int blocks = RowBlockCount(m.Rows(), team, kMatrixRowsPerBlock, 4 * team);
  std::vector<double> partial(static_cast<std::size_t>(blocks), 0.0);
  ForRowBlocks(m.Rows(), blocks, team, [&](int block, std::int64_t from, std::int64_t to) {
    double sum = 0;
    for (int r = static_cast<int>(from); r < static_cast<int>(to); ++r) {
      // r counts from the slice's first row, so b needs the offset, while the stored columns count
      // from the start of the depth and index x directly.
      double v = -b[static_cast<std::size_t>(r + offset)];
      const MatrixEntry* row = m.Row(r);
      for (int k = 0; k < m.RowSize(r); ++k) v += row[k].Value * x[static_cast<std::size_t>(row[k].N)];
      sum += v * v;
    }
    partial[static_cast<std::size_t>(block)] = sum;
  });
  double sum = 0;
  for (double v : partial) sum += v;
  return sum;
}

// Nodes of one colour lie at least three cells apart in x or y, so their rows (which
// couple within two cells) never share an unknown.
int SliceColour(const OctNode& n) { return n.Offset(0) % 3 + 3 * (n.Offset(1) % 3) + 9 * (n.Offset(2) % 3); }

}  // namespace

// Prepare brings coarser up to date, BuildDepthMatrix subtracts its effect from constraints in
// place, and b can be read only after that. A second build of the same depth would subtract twice.
// Returns the iterations done, 0 when none are asked for.
int Octree::SolveDepthCG(SamplePoints& samplePoints, int d, const std::vector<IntegralTable>& integrals,
                         std::vector<double>& solution, std::vector<double>& constraints, std::vector<double>& coarser,
                         int iterations, bool showResidual, DepthNorms* norms, double accuracy) {
  const double rememberedPeak = PeakMemoryMegabytes();
  ResetMemoryPeak();
  std::vector<double> x;
  const double evaluation = Prepare(*this, samplePoints, d, solution, coarser, x);
  const int team = std::max(threads, 1);
  const int begin = sNodes.DepthBegin(d), n = static_cast<int>(x.size());

  double start = WallClockSeconds();
  SparseSymmetricMatrix m;
  BuildDepthMatrix(samplePoints, m, constraints, integrals, d, coarser, true);
  const double system = WallClockSeconds() - start;
  std::vector<double> b(static_cast<std::size_t>(n), 0.0);
  ForRows(n, team, kVectorRowsPerBlock, [&](std::int64_t from, std::int64_t to) {
    for (std::int64_t i = from; i < to; ++i) b[static_cast<std::size_t>(i)] = Rhs(*this, constraints, static_cast<int>(begin + i));
  });

  // A full depth holds 8^d nodes, 512 at d = 3; the shift is 64-bit because from d = 11 the count
  // no longer fits a 32-bit int. On a full grid with no sample term the Laplacian can leave a
  // constant offset undetermined, which is the case dcTerm marks.
  const std::int64_t full = std::int64_t{1} << (3 * d);
  const bool dcTerm = m.Rows() == full && !constrainValues && boundaryType_ != -1;
  std::vector<std::vector<double>> buffers(static_cast<std::size_t>(team));
  auto residualNorm2 = [&] {
    std::vector<double> r(static_cast<std::size_t>(n));
    m.Multiply(x.data(), r.data(), buffers, dcTerm);
    double s = 0;
    for (int i = 0; i < n; ++i) s += (b[static_cast<std::size_t>(i)] - r[static_cast<std::size_t>(i)]) * (b[static_cast<std::size_t>(i)] - r[static_cast<std::size_t>(i)]);
    return s;
  };
  DepthNorms local;
  if (showResidual || norms) {
    for (double v : b) local.rhs += v * v;
    local.before = residualNorm2();
  }
  int done = 0;
  start = WallClockSeconds();
  if (iterations > 0) {
    // The tolerance grows with the row count: accuracy 0.001 on 4096 rows gives 1e-8 * 4096, about
    // 4.1e-5. Accuracy 0, as used at minDepth, gives 0 and leaves the iteration count to bound the
    // work.
    const double eps = accuracy / 100000.0 * m.Rows();
    done = m.SolveCG(b.data(), iterations, x.data(), buffers, eps, false, dcTerm, false);
  }
  const double solve = WallClockSeconds() - start;
  if (showResidual || norms) local.after = residualNorm2();
  if (norms) *norms = local;
  if (showResidual && iterations > 0) {
    const double rb = std::sqrt(local.rhs), r0 = std::sqrt(local.before), r1 = std::sqrt(local.after);
    ConsoleOut("{}CG: {:.4e} -> {:.4e} -> {:.4e} ({:.2e}) [{}]\n", std::string(static_cast<std::size_t>(2 * d), ' '), rb, r0,
               r1, r1 / rb, done);
  }
  Store(*this, d, x, solution);
  CurrentMemoryMegabytes();
  ConsoleOut("\tEvaluated / Got / Solved in: {:6.3f} / {:6.3f} / {:6.3f}\t({:.3f} MB)\n", evaluation, system, solve,
             static_cast<float>(PeakMemoryMegabytes()));
  RaiseMemoryPeak(rememberedPeak);
  return done;
}

// The groups hold rows counted from first, as the slice's matrix does, not node numbers. Offsets
// (4, 2, 5) give colour 1 + 6 + 18 = 25. The groups are reused from slice to slice, so they are
// cleared, and the nodes are counted beforehand so that reserve spares push_back from growing
// them.
void Octree::AssignSliceColors(int first, int last, std::vector<std::vector<int>>& groups) const {
  groups.resize(27);
  // One pass over a slice: far too little work to hand to other threads.
  std::array<int, 27> counts{};
  for (int i = first; i < last; ++i) ++counts[static_cast<std::size_t>(SliceColour(*sNodes.nodes[static_cast<std::size_t>(i)]))];
  for (int c = 0; c < 27; ++c) {
    groups[static_cast<std::size_t>(c)].clear();
    groups[static_cast<std::size_t>(c)].reserve(static_cast<std::size_t>(counts[static_cast<std::size_t>(c)]));
  }
  for (int i = first; i < last; ++i)
    groups[static_cast<std::size_t>(SliceColour(*sNodes.nodes[static_cast<std::size_t>(i)]))].push_back(i - first);
}

// Runs k Gauss-Seidel sweeps in one pass from the highest slice down to slice 0, keeping just a
// window of slice matrices. Slice a is assembled, h gets its first sweep, j its last, and p, at
// the tail, is measured. The four positions step down together. There is no convergence test, so
// iterations comes back unchanged.
int Octree::SolveDepthGS(SamplePoints& samplePoints, int d, const std::vector<IntegralTable>& integrals,
                         std::vector<double>& solution, std::vector<double>& constraints, std::vector<double>& coarser,
                         int iterations, bool showResidual, DepthNorms* norms, bool keepPeak) {
  const double rememberedPeak = PeakMemoryMegabytes();
  ResetMemoryPeak();
  std::vector<double> x;
  Prepare(*this, samplePoints, d, solution, coarser, x);
  const int team = std::max(threads, 1);
  const int begin = sNodes.DepthBegin(d), n = static_cast<int>(x.size());
  const int res = 1 << d;
  // Slice s holds the depth's nodes [offset[s], offset[s + 1]).
  const std::vector<std::int32_t>& offset = sNodes.sliceOffsets[static_cast<std::size_t>(d)];
  const int k = std::max(iterations, 0);
  // Rows couple within two slices. The residual before the sweeps therefore needs a to run two
  // slices ahead of h, where x is still untouched, and the residual after them needs p two slices
  // behind j, where x is final.
  const int lead = showResidual || norms ? 2 : 0;
  const int trail = showResidual || norms ? 2 : 0;
  const int g = k > 0 ? std::min(res, 2 * k - 1) : 0;
  // The live slices span a to p, 2k - 1 + lead + trail of them, so the slice number modulo mSlots
  // gives each its own slot. With k = 2, residuals wanted and a large enough grid, that is 7
  // matrices and, for h to j, 3 colour sets. The max keeps one slot when k is 0.
  const int mSlots = std::max(1, std::min(res, 2 * k - 1 + lead + trail));
  std::vector<SparseSymmetricMatrix> matrices(static_cast<std::size_t>(mSlots));
  std::vector<std::vector<std::vector<int>>> colours(static_cast<std::size_t>(g));
  std::vector<double> b(static_cast<std::size_t>(n), 0.0);
  DepthNorms local;
  const int t = -1;
  int a = res - 1;
  int h = a - t * lead;
  int j = h - t * (2 * k - 2);
  int p = j - t * trail;
  auto valid = [res](int s) { return s >= 0 && s < res; };
  lastSweptRows.assign(static_cast<std::size_t>(res), 0);
  // Until the trailing residual has passed slice 0 (j reaches -1 + t trail); the
  // comparison also ends a window that starts below that point.
  while (j > -1 + t * trail) {
    if (valid(a)) {
      SparseSymmetricMatrix& m = matrices[static_cast<std::size_t>(a % mSlots)];
      const int first = offset[static_cast<std::size_t>(a)], last = offset[static_cast<std::size_t>(a) + 1];
      // a passes a slice just once, so the coarser solution is subtracted from its constraints no
      // more than once; b is filled after that.
      BuildRestrictedDepthMatrix(samplePoints, m, constraints, integrals, d, coarser, true, first, last);
      for (int i = first; i < last; ++i) b[static_cast<std::size_t>(i)] = Rhs(*this, constraints, begin + i);
      if (showResidual || norms) {
        for (int i = first; i < last; ++i) local.rhs += b[static_cast<std::size_t>(i)] * b[static_cast<std::size_t>(i)];
        local.before += SliceResidual(m, x, b, first, team);
      }
    }
    if (k > 0 && valid(h))
      AssignSliceColors(begin + offset[static_cast<std::size_t>(h)], begin + offset[static_cast<std::size_t>(h) + 1],
                        colours[static_cast<std::size_t>(h % g)]);
    // Going newest first gives the effect of k whole sweeps. When h is slice 5, it gets its first
    // sweep before slice 7 gets its second. Slices 5 and 6 have then had one sweep and slices 8
    // and 9 two, just what a second sweep over the whole depth would find on reaching slice 7.
    if (k > 0) {
      // The k slices of the window, newest first, every other slice, colours 26 -> 0.
      for (int o = h; o != j - 2 * t; o -= 2 * t) {
        if (!valid(o)) continue;
        lastSweptRows[static_cast<std::size_t>(o)] += matrices[static_cast<std::size_t>(o % mSlots)].GaussSeidel(
            colours[static_cast<std::size_t>(o % g)], b.data(), x.data(), false, team, offset[static_cast<std::size_t>(o)]);
      }
    }
    if ((showResidual || norms) && valid(p))
      local.after += SliceResidual(matrices[static_cast<std::size_t>(p % mSlots)], x, b, offset[static_cast<std::size_t>(p)], team);
    a += t;
    h += t;
    j += t;
    p += t;
  }
  if (norms) *norms = local;
  if (showResidual && k > 0)
    ConsoleOut("{}GS: {:.4e} -> {:.4e} -> {:.4e} ({:.2e}) [{}]\n", std::string(static_cast<std::size_t>(2 * d), ' '),
               std::sqrt(local.rhs), std::sqrt(local.before), std::sqrt(local.after), std::sqrt(local.after / local.rhs), k);
  Store(*this, d, x, solution);
  CurrentMemoryMegabytes();
  if (keepPeak) ResetMemoryPeak();
  RaiseMemoryPeak(rememberedPeak);
  return iterations;
}

std::vector<double> Octree::SolveMultigrid(SamplePoints& samplePoints, std::vector<double>& constraints, bool showResidual,
                                           int iterations, int maxSolveDepth, int cgDepth, double accuracy) {
  std::vector<IntegralTable> integrals;
  fData.BuildIntegralTables(integrals, boundaryType_ == 0);
  // With boundary type 0 the margin takes a quarter of the grid on either side, so the data fills
  // the inner half and a depth given by the caller lies one level deeper in this tree: cgDepth 5
  // becomes 6.
  const int e = boundaryType_ == 0 ? 1 : 0;
  cgDepth += e;
  maxSolveDepth += e;
  const int M = sNodes.depthLevels - 1;
  std::vector<double> solution(static_cast<std::size_t>(sNodes.NodeCount()), 0.0);
  std::vector<double> coarser(static_cast<std::size_t>(sNodes.DepthBegin(M)), 0.0);
  coarser.resize(solution.size(), 0.0);  // indexed by node number; the deepest part stays 0
  bool cgAboveMinimum = false;
  for (int d = minDepth; d <= M; ++d) {
    // Stopping leaves the deeper coefficients at 0; the returned vector still covers the whole
    // tree.
    if (StopRequested()) break;
    ConsoleOut("Processing depth: {}\n", d);
    if (d == minDepth) {
      // As many iterations as unknowns and no tolerance: in exact arithmetic conjugate gradients
      // needs no more steps than that.
      SolveDepthCG(samplePoints, d, integrals, solution, constraints, coarser, sNodes.DepthEnd(d) - sNodes.DepthBegin(d),
                   showResidual, nullptr, 0.0);
      continue;
    }
    // Depths past maxSolveDepth are still visited with 0 iterations: Prepare goes on carrying
    // coarser down, while the solution there stays 0.
    const int count = iterations <= 0 || d > maxSolveDepth ? 0 : iterations;
    if (d > cgDepth) {
      SolveDepthGS(samplePoints, d, integrals, solution, constraints, coarser, count, showResidual, nullptr,
                   (cgAboveMinimum ? accuracy : 0.0) != 0.0);
    } else {
      SolveDepthCG(samplePoints, d, integrals, solution, constraints, coarser, count, showResidual, nullptr, accuracy);
      cgAboveMinimum = true;
    }
  }
  return solution;
}

}  // namespace quarra::poisson

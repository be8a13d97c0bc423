// Matrix rows of one depth (Laplacian plus the screening term of the samples), the two
// builders, and the coupling with the coarser solution.
#include <omp.h>

#include <algorithm>
#include <mutex>

#include "engine/reconstruction/poisson/Octree.h"
#include "engine/reconstruction/poisson/RowBlocks.h"

namespace quarra::poisson {
namespace {

const SamplePoint* SampleOf(const SamplePoints& samples, const OctNode* n) {
  // Null covers three cases: no node or no number, a node numbered past the index, and a node
  // without a sample.
  if (!n || n->nodeNumber < 0 || static_cast<std::size_t>(n->nodeNumber) >= samples.index.size()) return nullptr;
  const std::int32_t idx = samples.index[static_cast<std::size_t>(n->nodeNumber)];
  return idx < 0 ? nullptr : &samples.points[static_cast<std::size_t>(idx)];
}

void OffsetsOf(const OctNode& n, int o[3]) {
  for (int a = 0; a < 3; ++a) o[a] = n.Offset(a);
}

bool AllWithin(const int o[3], int lo, int hi) {
  for (int a = 0; a < 3; ++a)
    if (o[a] < lo || o[a] >= hi) return false;
  return true;
}

// Boundary type 0 leaves a quarter of the grid outside the data range on either side, 8 of 32
// cells at depth 5. Below depth 2 a quarter is less than one cell, so the margin is 0.
int Margin(int boundaryType, int depth) { return boundaryType == 0 && depth >= 2 ? 1 << (depth - 2) : 0; }

}  // namespace

// Value at point of a product of three one-dimensional functions. A function at offset o covers
// cells o - 1 to o + 1 with its pieces 0 to 2: offset 4 seen from cell 5 uses piece 2. The cell
// must be the one holding point, since it alone picks the piece. Outside the grid or the support
// the value is 0.
double Octree::PieceValue(int depth, const int offsets[3], const int cell[3], const double point[3]) const {
  const int r = 1 << depth;
  double v = 1;
  for (int a = 0; a < 3; ++a) {
    const int o = offsets[a];
    const int k = cell[a] - o + 1;
    if (o < 0 || o >= r || k < 0 || k > 2) return 0;
    v *= fData.PieceTable(SplineBasis::FunctionIndex(depth, o))[static_cast<std::size_t>(k)](point[a]);
  }
  return v;
}

// Entry 62 is the centre of the 5x5x5 box, 25 * 2 + 5 * 2 + 2. The count has to match what
// FillMatrixRow writes, because BuildRows sizes the row from it. A symmetric row keeps just the
// neighbours numbered from the node itself upwards.
int Octree::CountRowEntries(const NeighborBox5& box, bool symmetric) {
  const OctNode* centre = box.n[62];
  int count = 0;
  for (const OctNode* q : box.n)
    if (q && (!symmetric || q->nodeNumber >= centre->nodeNumber)) ++count;
  return count;
}

// Returns the number of entries written, the diagonal first. Columns are node numbers less
// columnOffset. In symmetric form the diagonal is halved, as a half matrix is applied together
// with its mirror image and would otherwise count the diagonal twice.
int Octree::FillMatrixRow(const SamplePoints& samplePoints, const NeighborBox5& box, MatrixEntry* row, int columnOffset,
                          const std::vector<IntegralTable>& integrals, const Stencil5& stencil, bool symmetric) const {
  const OctNode* n = box.n[62];
  const int d = n->Depth();
  int on[3];
  OffsetsOf(*n, on);
  const int m = Margin(boundaryType_, d);
  // True when the whole 5x5x5 box lies inside the data range, so one stencil serves such nodes.
  // With depth 5 and margin 8 that is offsets 10 to 21; with depth 3 and margin 2 there are none.
  const bool interior = AllWithin(on, m + 2, (1 << d) - m - 2);

  double pointTerm[125] = {};
  double diagonalTerm = 0;
  if (constrainValues) {
    for (int x = 1; x <= 3; ++x)
      for (int y = 1; y <= 3; ++y)
        for (int z = 1; z <= 3; ++z) {
          const OctNode* holder = box.n[static_cast<std::size_t>(25 * x + 5 * y + z)];
          const SamplePoint* s = SampleOf(samplePoints, holder);
          if (!s) continue;
          int cell[3];
          OffsetsOf(*holder, cell);
          // Per axis the three functions over the sample's cell: offsets c - 1, c, c + 1.
          double values[3][3];
          for (int a = 0; a < 3; ++a)
            for (int k = 0; k < 3; ++k) {
              const int o = cell[a] - 1 + k, r = 1 << d;
              // Piece 2 - k is the c - o + 1 of PieceValue with o = c - 1 + k. Functions past the
              // edge of the grid are 0.
              values[a][k] = o < 0 || o >= r ? 0.0
                                             : fData.PieceTable(SplineBasis::FunctionIndex(d, o))[static_cast<std::size_t>(2 - k)](
                                                   s->position[static_cast<std::size_t>(a)]);
            }
          // own becomes the weight times the node's own function at the sample; multiplied by
          // another function's value it is that pair's screening term. The index on - cell + 1
          // stays in 0 to 2 because the holder is at most one cell away.
          double own = s->weight;
          for (int a = 0; a < 3; ++a) own *= values[a][on[a] - cell[a] + 1];
          diagonalTerm += own * values[0][on[0] - cell[0] + 1] * values[1][on[1] - cell[1] + 1] * values[2][on[2] - cell[2] + 1];
          for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
              for (int k = 0; k < 3; ++k) {
                // Box position of the other function: node at 10, sample cell 11 and i = 2 mean
                // offset 12 and px = 4. The result stays in 0 to 4.
                const int px = cell[0] - 1 + i - on[0] + 2, py = cell[1] - 1 + j - on[1] + 2, pz = cell[2] - 1 + k - on[2] + 2;
                pointTerm[25 * px + 5 * py + pz] += own * values[0][i] * values[1][j] * values[2][k];
              }
        }
  }

  int count = 0;
  if (interior) {
    double diagonal = stencil[62] + pointTerm[62];
    row[count++] = {n->nodeNumber - columnOffset, symmetric ? diagonal / 2 : diagonal};
    for (int p = 0; p < 125; ++p) {
      const OctNode* q = box.n[static_cast<std::size_t>(p)];
      if (p == 62 || !q || (symmetric && q->nodeNumber < n->nodeNumber)) continue;
      row[count++] = {q->nodeNumber - columnOffset, stencil[static_cast<std::size_t>(p)] + pointTerm[p]};
    }
    return count;
  }
  // Near the edge the integrals depend on where the node lies, so each entry is computed from both
  // offsets rather than taken from the stencil.
  double diagonal = LaplacianEntry(integrals, d, on, on, false) + diagonalTerm;
  row[count++] = {n->nodeNumber - columnOffset, symmetric ? diagonal / 2 : diagonal};
  for (int p = 0; p < 125; ++p) {
    const OctNode* q = box.n[static_cast<std::size_t>(p)];
    if (p == 62 || !q || q->nodeNumber < 0 || (symmetric && q->nodeNumber < n->nodeNumber)) continue;
    int oq[3];
    OffsetsOf(*q, oq);
    row[count++] = {q->nodeNumber - columnOffset, LaplacianEntry(integrals, d, on, oq, false) + pointTerm[p]};
  }
  return count;
}

namespace {
// Shared by the two builders: rows [first, last) of the depth (list positions relative
// to the depth's first), row r of the matrix for position first + r.
template <typename Octree_>
void BuildRows(const Octree_& octree, const SamplePoints& samplePoints, SparseSymmetricMatrix& matrix,
               std::vector<double>& constraints, const std::vector<IntegralTable>& integrals, int depth,
               const std::vector<double>& coarser, bool subtractCoarser, int first, int last, bool symmetric) {
  const SortedNodeTable& t = octree.sNodes;
  const int s0 = t.DepthBegin(depth);
  Stencil5 stencil{};
  std::array<Stencil5, 8> childStencils{};
  LaplacianStencil(depth, integrals, stencil);
  LaplacianChildStencils(depth, integrals, childStencils);
  matrix.Resize(last - first);
  const int team = std::max(octree.threads, 1);
  // Built once per slice on the Gauss-Seidel depths: a block of rows per task with a
  // neighbour cache of its own, a few slices' rows at most on the calling thread alone.
  const int blocks = RowBlockCount(last - first, team, kMatrixRowsPerBlock, 4 * team);
  std::vector<NeighborCache> caches(static_cast<std::size_t>(blocks), NeighborCache(depth));
  std::mutex rowSizes;
  ForRowBlocks(last - first, blocks, team, [&](int block, std::int64_t from, std::int64_t to) {
  NeighborCache& cache = caches[static_cast<std::size_t>(block)];
  for (int r = static_cast<int>(from); r < static_cast<int>(to); ++r) {
    OctNode* n = t.nodes[static_cast<std::size_t>(s0 + first + r)];
    const bool takesPart = octree.BoundaryType() != 0 || IsInset(*n);
    NeighborBox5 box;
    if (takesPart) cache.GetNeighbors5(n, box);
    const int size = takesPart ? Octree::CountRowEntries(box, symmetric) : 1;
    {
      // The blocks size rows of one shared matrix, so SetRowSize runs under the lock. Filling
      // stays outside it, as a block writes just its own rows, but it has to wait until the row
      // has its size.
      std::lock_guard<std::mutex> lock(rowSizes);
      matrix.SetRowSize(r, size);
    }
    if (takesPart)
      octree.FillMatrixRow(samplePoints, box, matrix.Row(r), s0, integrals, stencil, symmetric);
    else
      matrix.Row(r)[0] = {r, 1.0};
    // Can run alongside the other blocks because SubtractCoarserSolution writes just the
    // constraint of n.
    if (takesPart && subtractCoarser && depth > octree.minDepth && n->parent) {
      NeighborBox5 parentBox;
      cache.GetNeighbors5(n->parent, parentBox);
      // The stencils are ordered with x as the highest bit while the child index has x as the
      // lowest, so the bits are reversed: child 3, high in x and y, uses stencil 6.
      const int c = n->ChildIndex();
      octree.SubtractCoarserSolution(samplePoints, box, parentBox, *n, constraints, coarser, integrals,
                                     childStencils[static_cast<std::size_t>(4 * (c & 1) + 2 * ((c >> 1) & 1) + ((c >> 2) & 1))]);
    }
  }
  });
}
}  // namespace

int Octree::BuildDepthMatrix(const SamplePoints& samplePoints, SparseSymmetricMatrix& matrix, std::vector<double>& constraints,
                             const std::vector<IntegralTable>& integrals, int depth, const std::vector<double>& coarser,
                             bool subtractCoarser) const {
  BuildRows(*this, samplePoints, matrix, constraints, integrals, depth, coarser, subtractCoarser, 0,
            sNodes.DepthEnd(depth) - sNodes.DepthBegin(depth), true);
  return 1;
}

int Octree::BuildRestrictedDepthMatrix(const SamplePoints& samplePoints, SparseSymmetricMatrix& matrix,
                                       std::vector<double>& constraints, const std::vector<IntegralTable>& integrals, int depth,
                                       const std::vector<double>& coarser, bool subtractCoarser, int start, int end) const {
  // Asks for full rows, because a Gauss-Seidel step and SliceResidual need a row's couplings on
  // both sides of the diagonal. start and end count from the depth's first node, and so do the
  // columns.
  BuildRows(*this, samplePoints, matrix, constraints, integrals, depth, coarser, subtractCoarser, start, end, false);
  return 1;
}

// Moves the known coarser part of the solution to the right-hand side. One parent level is enough,
// since Prepare has gathered the depths above d in it. With screening, the samples' coarserValue
// must have been set for this depth beforehand.
void Octree::SubtractCoarserSolution(const SamplePoints& samplePoints, const NeighborBox5& box, const NeighborBox5& parentBox,
                                     const OctNode& node, std::vector<double>& constraints, const std::vector<double>& coarser,
                                     const std::vector<IntegralTable>& integrals, const Stencil5& childStencil) const {
  const int d = node.Depth();
  if (d <= minDepth) return;
  int on[3];
  OffsetsOf(node, on);
  const int m = Margin(boundaryType_, d);
  // Four cells at this depth are two at the parent's, which is the reach of the parent box.
  const bool childInterior = AllWithin(on, m + 4, (1 << d) - m - 4);
  const int c = node.ChildIndex();
  const int b[3] = {c & 1, (c >> 1) & 1, (c >> 2) & 1};
  double& constraint = constraints[static_cast<std::size_t>(node.nodeNumber)];
  // A child function overlaps four parent functions per axis: offsets -2 to 1 from the parent for
  // a low child, -1 to 2 for a high one, so 64 of the 125 positions are visited.
  for (int x = b[0]; x < b[0] + 4; ++x)
    for (int y = b[1]; y < b[1] + 4; ++y)
      for (int z = b[2]; z < b[2] + 4; ++z) {
        const int at = 25 * x + 5 * y + z;
        const OctNode* p = parentBox.n[static_cast<std::size_t>(at)];
        if (!p || p->nodeNumber < 0) continue;
        double v;
        if (childInterior) {
          v = childStencil[static_cast<std::size_t>(at)];
        } else {
          int op[3];
          OffsetsOf(*p, op);
          v = LaplacianEntry(integrals, d, on, op, true);
        }
        constraint -= coarser[static_cast<std::size_t>(p->nodeNumber)] * v;
      }
  if (!constrainValues) return;
  double sum = 0;
  for (int x = 1; x <= 3; ++x)
    for (int y = 1; y <= 3; ++y)
      for (int z = 1; z <= 3; ++z) {
        const OctNode* holder = box.n[static_cast<std::size_t>(25 * x + 5 * y + z)];
        const SamplePoint* s = SampleOf(samplePoints, holder);
        if (!s) continue;
        int cell[3];
        OffsetsOf(*holder, cell);
        // coarserValue already carries the sample's weight, so it is not applied again.
        sum += PieceValue(d, on, cell, s->position.data()) * s->coarserValue;
      }
  constraint -= sum;
}

// Evaluates the solution gathered at d - 1 at the sample, from the 27 functions around the parent
// of node, and multiplies by the weight. Boundary type -1 measures it against 0.5, so with nothing
// coarser at depth 0 the result is -0.5 times the weight.
double Octree::CoarserValueAtSample(const SamplePoint& sample, NeighborCache& cache, OctNode* node,
                                    const std::vector<double>& coarser) const {
  const int d = node->Depth();
  if (boundaryType_ == -1 && d == 0) return -0.5 * sample.weight;
  if (d <= minDepth || !node->parent) return 0;
  const NeighborBox3* box = cache.GetNeighbors(node->parent);
  double sum = 0;
  int cell[3];
  OffsetsOf(*node->parent, cell);
  if (box)
    for (const OctNode* q : box->n) {
      if (!q || q->nodeNumber < 0) continue;
      int oq[3];
      OffsetsOf(*q, oq);
      sum += coarser[static_cast<std::size_t>(q->nodeNumber)] * PieceValue(d - 1, oq, cell, sample.position.data());
    }
  return boundaryType_ == -1 ? sample.weight * (sum - 0.5) : sample.weight * sum;
}

double Octree::FinerValueAtSample(const SamplePoint& sample, NeighborCache& cache, OctNode* node,
                                  const std::vector<double>& finer) const {
  const int d = node->Depth();
  // The return value is not needed: the call loads the node's neighbours into the cache for the
  // child lookup below.
  cache.GetNeighbors(node);
  NeighborBox3 children;
  double sum = 0;
  if (cache.ChildNeighborsAt(sample.position.data(), d, children)) {
    double m[3], w = 0;
    node->CentreAndWidth(m, w);
    int cell[3];
    // The sample's cell one depth down: offset 5 and a position above the centre give 11. A
    // position on the centre counts as low, as in SplatOrientedPoint.
    for (int a = 0; a < 3; ++a)
      cell[a] = 2 * node->Offset(a) + (sample.position[static_cast<std::size_t>(a)] > m[a] ? 1 : 0);
    for (const OctNode* q : children.n) {
      if (!q || q->nodeNumber < 0) continue;
      int oq[3];
      OffsetsOf(*q, oq);
      sum += finer[static_cast<std::size_t>(q->nodeNumber)] * PieceValue(d + 1, oq, cell, sample.position.data());
    }
  }
  return boundaryType_ == -1 ? sample.weight * (sum - 0.5) : sample.weight * sum;
}

void Octree::SetCoarserPointValues(SamplePoints& samplePoints, int depth, const std::vector<double>& coarser) const {
  const SortedNodeTable& t = sNodes;
  const int team = std::max(threads, 1);
  const int begin = t.DepthBegin(depth), count = t.DepthEnd(depth) - begin;
  const int blocks = RowBlockCount(count, team, kMatrixRowsPerBlock, 4 * team);
  std::vector<NeighborCache> caches(static_cast<std::size_t>(blocks), NeighborCache(depth));
  ForRowBlocks(count, blocks, team, [&](int block, std::int64_t from, std::int64_t to) {
    for (int i = begin + static_cast<int>(from); i < begin + static_cast<int>(to); ++i) {
      OctNode* n = t.nodes[static_cast<std::size_t>(i)];
      if (static_cast<std::size_t>(n->nodeNumber) >= samplePoints.index.size()) continue;
      const std::int32_t idx = samplePoints.index[static_cast<std::size_t>(n->nodeNumber)];
      if (idx < 0) continue;
      SamplePoint& s = samplePoints.points[static_cast<std::size_t>(idx)];
      s.coarserValue = CoarserValueAtSample(s, caches[static_cast<std::size_t>(block)], n, coarser);
    }
  });
}

}  // namespace quarra::poisson

namespace quarra::poisson {

// The transpose of the solution part of SubtractCoarserSolution: the same child and parent
// couplings, but the child's value is added to the parents' entries. finer is indexed by node
// number, coarserOutput from the first node of depth - 1. When depth is not deeper than minDepth,
// or lies past the deepest level, the output is left as it was.
void Octree::ProjectFinerSolution(const std::vector<IntegralTable>& integrals, int depth, const std::vector<double>& finer,
                                  std::vector<double>& coarserOutput) const {
  if (depth <= minDepth || depth >= sNodes.depthLevels) return;
  const SortedNodeTable& t = sNodes;
  std::array<Stencil5, 8> childStencils{};
  LaplacianChildStencils(depth, integrals, childStencils);
  const int parentBegin = t.DepthBegin(depth - 1);
  coarserOutput.assign(static_cast<std::size_t>(t.DepthEnd(depth - 1) - parentBegin), 0.0);
  const int team = std::max(threads, 1);
  const int m = Margin(boundaryType_, depth);
  std::vector<NeighborCache> caches(static_cast<std::size_t>(team), NeighborCache(depth - 1));
#pragma omp parallel for num_threads(team) schedule(static)
  for (int i = t.DepthBegin(depth); i < t.DepthEnd(depth); ++i) {
    OctNode* c = t.nodes[static_cast<std::size_t>(i)];
    if (boundaryType_ == 0 && !IsInset(*c)) continue;
    const double x = finer[static_cast<std::size_t>(c->nodeNumber)];
    NeighborBox5 parentBox;
    caches[static_cast<std::size_t>(omp_get_thread_num())].GetNeighbors5(c->parent, parentBox);
    int oc[3];
    OffsetsOf(*c, oc);
    const bool childInterior = AllWithin(oc, m + 4, (1 << depth) - m - 4);
    const int ci = c->ChildIndex();
    const int b[3] = {ci & 1, (ci >> 1) & 1, (ci >> 2) & 1};
    const Stencil5& stencil = childStencils[static_cast<std::size_t>(4 * b[0] + 2 * b[1] + b[2])];
    for (int px = b[0]; px < b[0] + 4; ++px)
      for (int py = b[1]; py < b[1] + 4; ++py)
        for (int pz = b[2]; pz < b[2] + 4; ++pz) {
          const int at = 25 * px + 5 * py + pz;
          const OctNode* p = parentBox.n[static_cast<std::size_t>(at)];
          if (!p || p->nodeNumber < 0) continue;
          double v;
          if (childInterior) {
            v = stencil[static_cast<std::size_t>(at)];
          } else {
            int op[3];
            OffsetsOf(*p, op);
            v = LaplacianEntry(integrals, depth, oc, op, true);
          }
#pragma omp atomic
          // Children handled by different threads reach the same parents, so the addition has to
          // be atomic.
          coarserOutput[static_cast<std::size_t>(p->nodeNumber - parentBegin)] += x * v;
        }
  }
}

// The counterpart for the sample term: the finer solution is evaluated at each sample of depth - 1
// and spread over the functions around its node. FinerValueAtSample has applied the weight, so
// PieceValue alone scales it here. A depth of 0 has no parents and leaves the output alone.
void Octree::ProjectFinerPointValues(const SamplePoints& samplePoints, int depth, const std::vector<double>& finer,
                                     std::vector<double>& coarserOutput) const {
  if (depth <= 0 || depth >= sNodes.depthLevels) return;
  const SortedNodeTable& t = sNodes;
  const int parentBegin = t.DepthBegin(depth - 1);
  coarserOutput.assign(static_cast<std::size_t>(t.DepthEnd(depth - 1) - parentBegin), 0.0);
  const int team = std::max(threads, 1);
  std::vector<NeighborCache> caches(static_cast<std::size_t>(team), NeighborCache(depth - 1));
#pragma omp parallel for num_threads(team) schedule(static)
  for (int i = parentBegin; i < t.DepthEnd(depth - 1); ++i) {
    OctNode* q = t.nodes[static_cast<std::size_t>(i)];
    const SamplePoint* s = SampleOf(samplePoints, q);
    if (!s) continue;
    NeighborCache& cache = caches[static_cast<std::size_t>(omp_get_thread_num())];
    const double v = FinerValueAtSample(*s, cache, q, finer);
    const NeighborBox3* box = cache.GetNeighbors(q);
    if (!box) continue;
    int cell[3];
    OffsetsOf(*q, cell);
    for (const OctNode* r : box->n) {
      if (!r) continue;
      int orr[3];
      OffsetsOf(*r, orr);
      const double add = PieceValue(depth - 1, orr, cell, s->position.data()) * v;
#pragma omp atomic
      coarserOutput[static_cast<std::size_t>(r->nodeNumber - parentBegin)] += add;
    }
  }
}

}  // namespace quarra::poisson

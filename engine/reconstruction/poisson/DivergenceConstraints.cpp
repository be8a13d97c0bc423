// Divergence constraints: for every node, the normals of its own depth (down sweep),
// of finer depths (collected at the parent depth and restricted upwards) and of coarser
// depths (prolonged into coefficients and read through the child-parent integrals).
#include <omp.h>

#include <algorithm>
#include <new>

#include "engine/reconstruction/poisson/Console.h"
#include "engine/reconstruction/poisson/MemoryProbe.h"
#include "engine/reconstruction/poisson/Octree.h"
#include "engine/reconstruction/poisson/RowBlocks.h"
#include "engine/reconstruction/poisson/Stencils.h"

namespace quarra::poisson {
namespace {

// Looks the normal up in two steps, from node number to index entry to normal. A null node, a
// number outside the index array and a negative entry all give null, which the callers treat as a
// zero normal, so box entries can be passed in unchecked.
const std::array<double, 3>* NormalOf(const NormalField& field, const OctNode* n) {
  if (!n || n->nodeNumber < 0 || static_cast<std::size_t>(n->nodeNumber) >= field.index.size()) return nullptr;
  const std::int32_t idx = field.index[static_cast<std::size_t>(n->nodeNumber)];
  return idx < 0 ? nullptr : &field.normals[static_cast<std::size_t>(idx)];
}

double Dot(const std::array<double, 3>& a, const std::array<double, 3>& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Offsets(const OctNode& n, int o[3]) {
  for (int a = 0; a < 3; ++a) o[a] = n.Offset(a);
}

// Visits the parent-depth functions whose support overlaps the child n: the window
// [b, b + 4) per axis of the parent's 5x5x5 box, b the child's bit on that axis.
// visit(parent-depth node, its box position, the child stencil set number).
template <typename Visit>
void ForEachParentWindow(NeighborCache& cache, OctNode* n, Visit visit) {
  // At bit 0 the window is box positions 0 to 3, parent offsets -2 to +1; at bit 1 it is positions
  // 1 to 4, offsets -1 to +2. That gives up to 64 visits per child, fewer where the box has no
  // node. A node without a parent gets an empty box and no visit.
  NeighborBox5 parentBox;
  cache.GetNeighbors5(n->parent, parentBox);
  const int c = n->ChildIndex();
  const int b[3] = {c & 1, (c >> 1) & 1, (c >> 2) & 1};
  // Here x is the highest bit, the reverse of the child numbering: child 1 (x = 1) reads set 4 and
  // child 6 (y = z = 1) reads set 3.
  const std::size_t set = static_cast<std::size_t>(4 * b[0] + 2 * b[1] + b[2]);
  for (int x = b[0]; x < b[0] + 4; ++x)
    for (int y = b[1]; y < b[1] + 4; ++y)
      for (int z = b[2]; z < b[2] + 4; ++z)
        if (const OctNode* p = parentBox.at(x, y, z)) visit(p, static_cast<std::size_t>(25 * x + 5 * y + z), set);
}

template <typename T>
bool Allocate(std::vector<T>& v, std::size_t n, const char* name) {
  // Turns a failed allocation into a logged false so that the caller can stop with an ordinary
  // return. On success every element is zero, which the sums added on top rely on.
  try {
    v.assign(n, T{});
    return true;
  } catch (const std::bad_alloc&) {
    ConsoleErr("[ERROR] Failed to allocate {}: {} * {}\n", name, n, sizeof(double));
    return false;
  }
}

}  // namespace

// Adds the three parts into result one after the other. Slots are addressed by node number in the
// sweeps and by depth range in the restriction and prolongation, so node numbers must equal
// positions in the sorted table. The output is emptied first and filled in the last step, so a
// false return leaves it empty.
bool Octree::ComputeDivergenceConstraints(const NormalField& normalField, std::vector<double>& constraints) {
  constraints.clear();
  const SortedNodeTable& t = sNodes;
  const int levels = t.depthLevels;
  // M is the finest depth and s the coarsest one the down sweep visits. Depths coarser than s get
  // no own-depth sum, yet the up sweep still runs over them.
  const int M = levels - 1;
  const int s = boundaryType_ == 0 ? 2 : 0;
  const int team = std::max(this->threads, 1);
  std::vector<IntegralTable> integrals;
  fData.BuildIntegralTables(integrals, boundaryType_ == 0);

  std::vector<double> result, coarser;
  if (!Allocate(result, static_cast<std::size_t>(t.DepthBegin(levels)), "constraints")) return false;
  // A node contributes to the depth of its parent, so the finest depth M needs no slots here.
  if (!Allocate(coarser, static_cast<std::size_t>(t.DepthBegin(M)), "_constraints")) return false;
  // The returned figure is dropped; the call matters because it raises the recorded peak while
  // both arrays are held.
  CurrentMemoryMegabytes();

  const int cacheDepth = std::max(fData.Depth(), M);
  VectorStencil5 stencil{};
  std::array<VectorStencil5, 8> childStencils{};

  // Down sweep: same-depth normals, and each node's normal towards the parent depth.
  for (int d = M; d >= s; --d) {
    stencil = {};
    childStencils = {};
    DivergenceStencil(d, integrals, stencil);
    // In this sweep the normal sits on the child and the function on the parent-depth node. The up
    // sweep swaps the roles, so the last argument here and the last one of DivergenceEntry in the
    // parent window both flip there.
    DivergenceChildStencils(d, integrals, childStencils, true);
    const int first = t.DepthBegin(d);
    const int blocks = RowBlockCount(t.DepthEnd(d) - first, team, kMatrixRowsPerBlock, 4 * team);
    // Each block has its own cache because a lookup rewrites the cached levels; blocks running at
    // the same time must not share them.
    std::vector<NeighborCache> caches(static_cast<std::size_t>(blocks), NeighborCache(cacheDepth));
    ForRowBlocks(t.DepthEnd(d) - first, blocks, team, [&](int block, std::int64_t from, std::int64_t to) {
    NeighborCache& cache = caches[static_cast<std::size_t>(block)];
    for (int i = first + static_cast<int>(from); i < first + static_cast<int>(to); ++i) {
      OctNode* n = t.nodes[static_cast<std::size_t>(i)];
      int on[3];
      Offsets(*n, on);
      NeighborBox5 box;
      cache.GetNeighbors5(n, box);
      // Where this holds, the stencil computed once for the depth serves the node; elsewhere each
      // pair is evaluated from the integral tables.
      const bool same = UsesSameDepthStencil(*n, boundaryType_);
      double sum = 0;
      for (int p = 0; p < 125; ++p) {
        const OctNode* m = box.n[static_cast<std::size_t>(p)];
        const auto* normal = NormalOf(normalField, m);
        if (!normal) continue;
        if (same) {
          sum += Dot(stencil[static_cast<std::size_t>(p)], *normal);
        } else {
          int om[3];
          Offsets(*m, om);
          sum += Dot(DivergenceEntry(integrals, d, on, om, false, true), *normal);
        }
      }
      result[static_cast<std::size_t>(n->nodeNumber)] += sum;

      const auto* own = NormalOf(normalField, n);
      // Nodes at minDepth or coarser pass nothing to their parent depth. A zero normal would add
      // only zeros, so skipping it just saves the 64 products.
      if (d <= minDepth || !own || ((*own)[0] == 0 && (*own)[1] == 0 && (*own)[2] == 0) || !n->parent) continue;
      const bool child = UsesChildStencil(*n, boundaryType_);
      // Windows of nearby children overlap, so different blocks can add to the same parent-depth
      // slot, hence the atomic addition. The sum into result needs none, as each row writes its
      // own node's slot.
      ForEachParentWindow(cache, n, [&](const OctNode* p, std::size_t at, std::size_t set) {
        double v;
        if (child) {
          v = Dot(childStencils[set][at], *own);
        } else {
          int op[3];
          Offsets(*p, op);
          v = Dot(DivergenceEntry(integrals, d, on, op, true, false), *own);
        }
#pragma omp atomic
        coarser[static_cast<std::size_t>(p->nodeNumber)] += v;
      });
    }
    });
    CurrentMemoryMegabytes();
  }

  // Carry the coarser contributions up the depths and add them in.
  for (int d = M - 1; d >= std::max(s, 1); --d)
    RestrictToCoarser(d, coarser.data() + t.DepthBegin(d), coarser.data() + t.DepthBegin(d - 1));
  // Marks the end of the depths coarser than M. Nodes of depth M have no finer normals to receive,
  // so their sums stay as they are.
  const int below = t.DepthBegin(M);
  ForRows(below, team, kVectorRowsPerBlock, [&](std::int64_t from, std::int64_t to) {
    for (std::int64_t i = from; i < to; ++i) result[static_cast<std::size_t>(i)] += coarser[static_cast<std::size_t>(i)];
  });
  // Swapping with an empty vector gives the storage back, which clear() would not, before the
  // larger array of three doubles per node is requested.
  std::vector<double>().swap(coarser);

  // Coefficients of the coarser normals, carried down to every finer depth.
  std::vector<std::array<double, 3>> coefficients;
  if (!Allocate(coefficients, static_cast<std::size_t>(below), "coefficients")) return false;
  // Nodes without a normal keep the zero vector they were allocated with.
  ForRows(below, team, kVectorRowsPerBlock, [&](std::int64_t from, std::int64_t to) {
    for (std::int64_t i = from; i < to; ++i)
      if (const auto* normal = NormalOf(normalField, t.nodes[static_cast<std::size_t>(i)]))
        coefficients[static_cast<std::size_t>(i)] = *normal;
  });
  // Coarse to fine, so that each depth hands on what it has itself received. The steps mirror the
  // restriction: with M = 4 and s = 2 that one ran 3 to 2 and 2 to 1, and this one runs 1 to 2 and
  // 2 to 3.
  for (int d = std::max(s, 1); d <= M - 1; ++d)
    ProlongToFiner(d, coefficients.data() + t.DepthBegin(d - 1), coefficients.data() + t.DepthBegin(d));

  // Up sweep: every node against the coefficients of the parent depth.
  for (int d = 0; d <= M; ++d) {
    childStencils = {};
    DivergenceChildStencils(d, integrals, childStencils, false);
    const int first = t.DepthBegin(d);
    const int blocks = RowBlockCount(t.DepthEnd(d) - first, team, kMatrixRowsPerBlock, 4 * team);
    std::vector<NeighborCache> caches(static_cast<std::size_t>(blocks), NeighborCache(M));
    ForRowBlocks(t.DepthEnd(d) - first, blocks, team, [&](int block, std::int64_t from, std::int64_t to) {
    NeighborCache& cache = caches[static_cast<std::size_t>(block)];
    for (int i = first + static_cast<int>(from); i < first + static_cast<int>(to); ++i) {
      OctNode* n = t.nodes[static_cast<std::size_t>(i)];
      // The root has no coarser depth to read from.
      if (!n->parent) continue;
      int on[3];
      Offsets(*n, on);
      const bool child = UsesChildStencil(*n, boundaryType_);
      double sum = 0;
      ForEachParentWindow(cache, n, [&](const OctNode* p, std::size_t at, std::size_t set) {
        // The parent-depth node is at depth M - 1 at most, so its number stays inside the array.
        // The coefficients are only read in this sweep and need no synchronisation.
        const auto& coefficient = coefficients[static_cast<std::size_t>(p->nodeNumber)];
        if (child) {
          sum += Dot(childStencils[set][at], coefficient);
        } else {
          int op[3];
          Offsets(*p, op);
          sum += Dot(DivergenceEntry(integrals, d, on, op, true, true), coefficient);
        }
      });
      result[static_cast<std::size_t>(n->nodeNumber)] += sum;
    }
    });
  }
  CurrentMemoryMegabytes();
  constraints.swap(result);
  return true;
}

}  // namespace quarra::poisson

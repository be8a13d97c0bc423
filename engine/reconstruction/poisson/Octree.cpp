/*
 * Derives integer keys for cube edges and faces, grows the tree around refined nodes, searches
 * subtrees for splatted normals and combines one-axis integrals into operator entries between two
 * nodes. Keys, search and entries are static and work from their arguments, while refinement
 * changes the tree and then renumbers it through BuildNodeTable. A table indexed by node number is
 * stale after refinement until it is moved with the returned map.
 */
#include "engine/reconstruction/poisson/Octree.h"

#include <algorithm>

#include "engine/reconstruction/poisson/CubeIndex.h"

namespace quarra::poisson {

Octree::Octree() { tree.nodeNumber = NextNodeNumber(); }

void Octree::SetBoundaryType(int type) { boundaryType_ = std::clamp(type, -1, 1); }

// The key is the edge's midpoint on the doubled grid. Along the edge the coordinate is an odd
// multiple of 2^h, across it a multiple of 2^(h+1), so edges of different depth or direction
// cannot collide. The node may not be deeper than maxDepth, and the largest coordinate,
// 2^(maxDepth + 1), fits its 21-bit field up to maxDepth 19.
std::uint64_t Octree::EdgeKey(const OctNode& node, int edge, int maxDepth) {
  int depth = 0, offset[3] = {0, 0, 0};
  node.DepthAndOffset(depth, offset);
  const int h = maxDepth - depth;
  int o = 0, b1 = 0, b2 = 0;
  FactorCubeEdge(edge, o, b1, b2);
  std::uint64_t k[3] = {0, 0, 0};
  const int a1 = o == 0 ? 1 : 0;
  const int a2 = o == 2 ? 1 : 2;
  k[o] = static_cast<std::uint64_t>(2 * offset[o] + 1) << h;
  // Cells that share the edge agree here: with h = 2, offset 0 on its high side and offset 1 on
  // its low side both give 1 << 3 = 8.
  k[a1] = static_cast<std::uint64_t>(offset[a1] + b1) << (h + 1);
  k[a2] = static_cast<std::uint64_t>(offset[a2] + b2) << (h + 1);
  return k[0] | (k[1] << 21) | (k[2] << 42);
}

// The face centre is the reverse of the edge pattern: a multiple of 2^(h+1) on the normal axis and
// odd multiples of 2^h on the other two.
std::uint64_t Octree::FaceKey(const OctNode& node, int face, int maxDepth) {
  int depth = 0, offset[3] = {0, 0, 0};
  node.DepthAndOffset(depth, offset);
  const int h = maxDepth - depth;
  int axis = 0, side = 0;
  FactorCubeFace(face, axis, side);
  std::uint64_t k[3];
  for (int a = 0; a < 3; ++a)
    k[a] = a == axis ? static_cast<std::uint64_t>(offset[a] + side) << (h + 1)
                     : static_cast<std::uint64_t>(2 * offset[a] + 1) << h;
  return k[0] | (k[1] << 21) | (k[2] << 42);
}

bool Octree::RefineNeighborhoods(std::vector<std::int32_t>& numberMap) {
  const int maxDepth = MaxDepth(tree);
  NeighborCache cache(maxDepth);
  // Deepest first, because children added here at depth d - 1 are themselves grandchildren for the
  // next, shallower step. Ascending order would miss their demands.
  for (int d = maxDepth; d >= 2; --d) {
    // Every depth-d node asks the same of its grandparent: handle each grandparent
    // that has grandchildren once.
    for (OctNode* g = &tree; g;) {
      if (g->Depth() != d - 2) {
        g = NextNode(&tree, g);
        continue;
      }
      OctNode* next = NextBranch(&tree, g);
      if (!g->children) {
        g = next;
        continue;
      }
      bool hasGrandchildren = false;
      for (int c = 0; c < 8 && !hasGrandchildren; ++c) hasGrandchildren = g->children[c].children != nullptr;
      if (hasGrandchildren) {
        NeighborBox3* box = cache.GetOrCreateNeighbors(g);
        if (!box) return false;
        for (OctNode* q : box->n)
          if (q && !q->children && !q->initChildren()) return false;
      }
      g = next;
    }
  }
  BuildNodeTable(sNodes, tree, &numberMap);
  return true;
}

bool Octree::HasNormalsBelow(const OctNode& node, const NormalField& normalField) {
  const std::int32_t number = node.nodeNumber;
  // A node number past the end of the index table simply counts as having no normal.
  if (number >= 0 && static_cast<std::size_t>(number) < normalField.index.size()) {
    const std::int32_t idx = normalField.index[static_cast<std::size_t>(number)];
    if (idx >= 0) {
      const auto& v = normalField.normals[static_cast<std::size_t>(idx)];
      // A NaN component is not equal to 0 and counts as a normal.
      if (!(v[0] == 0) || !(v[1] == 0) || !(v[2] == 0)) return true;
    }
  }
  if (!node.children) return false;
  for (int c = 0; c < 8; ++c)
    if (HasNormalsBelow(node.children[c], normalField)) return true;
  return false;
}

double Octree::LaplacianEntry(const std::vector<IntegralTable>& integrals, int depth, const int offsets1[3],
                              const int offsets2[3], bool childParent) {
  double v[3], dd[3];
  for (int a = 0; a < 3; ++a) {
    v[a] = LookupIntegral(integrals, depth, offsets1[a], offsets2[a], false, false, childParent);
    dd[a] = LookupIntegral(integrals, depth, offsets1[a], offsets2[a], true, true, childParent);
  }
  // The integral of the two gradients' dot product: each term takes both derivatives on one axis
  // and plain overlaps on the others.
  return dd[0] * v[1] * v[2] + v[0] * dd[1] * v[2] + v[0] * v[1] * dd[2];
}

std::array<double, 3> Octree::DivergenceEntry(const std::vector<IntegralTable>& integrals, int depth,
                                              const int offsets1[3], const int offsets2[3], bool childParent,
                                              bool derivativeOnFirst) {
  double v[3], dv[3];
  for (int a = 0; a < 3; ++a) {
    v[a] = LookupIntegral(integrals, depth, offsets1[a], offsets2[a], false, false, childParent);
    dv[a] = LookupIntegral(integrals, depth, offsets1[a], offsets2[a], derivativeOnFirst, !derivativeOnFirst,
                           childParent);
  }
  return {dv[0] * v[1] * v[2], v[0] * dv[1] * v[2], v[0] * v[1] * dv[2]};
}

}  // namespace quarra::poisson

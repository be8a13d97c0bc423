/*
 * Finds the nodes around a node by deriving its box from its parent's box, recursively up to the
 * root, and keeps one 3x3x3 box per depth in levels_. Siblings share the cached levels above their
 * own, so a walk in tree order rebuilds little. GetNeighbors5 expands the parent's cached box into
 * the caller's storage, while ChildNeighborsAt reads a level that an earlier lookup must have
 * filled. Returned boxes live in levels_, so a later lookup can refill them.
 */
#include "engine/reconstruction/poisson/NeighborCache.h"

namespace quarra::poisson {
namespace {

// Along one axis, for a node whose child bit is c, the three places of its box: which
// parent-level neighbour (box position 0..2) holds the node there, and as which child
// bit. The node's own parent holds the node and its sibling; the neighbour towards the
// node's side holds the third.
struct AxisPlace {
  int parentPos;
  int childBit;
};
// For bit 0 the node at offset -1 is the high child of the parent's lower neighbour, {0, 1}; for
// bit 1 the node at +1 is the low child of the upper neighbour, {2, 0}.
constexpr AxisPlace kPlaces[2][3] = {
    {{0, 1}, {1, 0}, {1, 1}},  // c = 0: offsets -1, 0, +1
    {{1, 0}, {1, 1}, {2, 0}},  // c = 1
};

}  // namespace

void NeighborCache::Resize(int depth) {
  levels_.assign(depth >= 0 ? static_cast<std::size_t>(depth) + 1 : 0, NeighborBox3{});
}

template <bool kCreate>
NeighborBox3* NeighborCache::Neighbors(OctNode* node) {
  const int d = node->Depth();
  if (d >= static_cast<int>(levels_.size())) return nullptr;
  NeighborBox3& level = levels_[static_cast<std::size_t>(d)];
  if (level.n[13] == node) {
    if (!kCreate) return &level;
    // A box filled by a read-only lookup may lack neighbours that can still be created, so it is
    // reused here only when all 27 are present. At the cube's border some places stay null, and
    // such boxes are rebuilt on each creating call.
    bool full = true;
    for (OctNode* p : level.n) full = full && p != nullptr;
    if (full) return &level;
  }
  level.Clear();
  // The root has no neighbours; the nulls around it are what marks places outside the cube at
  // every finer depth.
  if (!node->parent) {
    level.n[13] = node;
    return &level;
  }
  NeighborBox3* parentBox = Neighbors<kCreate>(node->parent);
  if (!parentBox) return nullptr;
  const int c = node->ChildIndex();
  const AxisPlace* px = kPlaces[c & 1];
  const AxisPlace* py = kPlaces[(c >> 1) & 1];
  const AxisPlace* pz = kPlaces[(c >> 2) & 1];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) {
        OctNode* q = parentBox->at(px[i].parentPos, py[j].parentPos, pz[k].parentPos);
        if (!q) continue;
        // An unsplit neighbour leaves a null place in a read-only lookup; a creating one splits
        // it, which adds all 8 children at once.
        if (!q->children) {
          if (!kCreate) continue;
          if (!q->initChildren()) return nullptr;
        }
        level.at(i, j, k) = &q->children[px[i].childBit + 2 * py[j].childBit + 4 * pz[k].childBit];
      }
  return &level;
}

NeighborBox3* NeighborCache::GetNeighbors(OctNode* node) { return Neighbors<false>(node); }
NeighborBox3* NeighborCache::GetOrCreateNeighbors(OctNode* node) { return Neighbors<true>(node); }

void NeighborCache::GetNeighbors5(OctNode* node, NeighborBox5& out) {
  out.Clear();
  if (!node) return;
  if (!node->parent) {
    out.n[62] = node;
    return;
  }
  NeighborBox3* parentBox = GetNeighbors(node->parent);
  if (!parentBox) return;
  const int c = node->ChildIndex();
  const int b[3] = {c & 1, (c >> 1) & 1, (c >> 2) & 1};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) {
        OctNode* q = parentBox->at(i, j, k);
        if (!q || !q->children) continue;
        for (int child = 0; child < 8; ++child) {
          // Offset from the node in cells of its own depth. With b[0] = 1, parent place i = 2 and
          // child bit 0 give 2 + 0 - 1 = 1, stored at 3; i = 0 with bit 0 gives -3 and is dropped.
          const int rx = 2 * (i - 1) + (child & 1) - b[0];
          const int ry = 2 * (j - 1) + ((child >> 1) & 1) - b[1];
          const int rz = 2 * (k - 1) + ((child >> 2) & 1) - b[2];
          if (rx < -2 || rx > 2 || ry < -2 || ry > 2 || rz < -2 || rz > 2) continue;
          out.at(rx + 2, ry + 2, rz + 2) = &q->children[child];
        }
      }
}

// Fills no level itself. The position is compared only with the centre of the cached cell, so the
// caller must first have looked up the node that holds it.
bool NeighborCache::ChildNeighborsAt(const double position[3], int depth, NeighborBox3& out) const {
  out.Clear();
  if (depth < 0 || depth >= static_cast<int>(levels_.size())) return false;
  const NeighborBox3& level = levels_[static_cast<std::size_t>(depth)];
  const OctNode* centreNode = level.n[13];
  if (!centreNode) return false;
  double m[3], w = 0;
  centreNode->CentreAndWidth(m, w);
  const int x = position[0] > m[0], y = position[1] > m[1], z = position[2] > m[2];
  const AxisPlace* px = kPlaces[x];
  const AxisPlace* py = kPlaces[y];
  const AxisPlace* pz = kPlaces[z];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) {
        OctNode* q = level.at(px[i].parentPos, py[j].parentPos, pz[k].parentPos);
        if (!q || !q->children) continue;
        out.at(i, j, k) = &q->children[px[i].childBit + 2 * py[j].childBit + 4 * pz[k].childBit];
      }
  return true;
}

}  // namespace quarra::poisson

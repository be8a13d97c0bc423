/*
 * Assigns shared corners, edges and faces of one octree depth to a single owning node and numbers
 * them densely. Both builders select a contiguous range of the sorted node list, then visit its
 * nodes in parallel, using same-depth neighbours to decide ownership. An owner writes its slot
 * number into the entry of every node sharing the element, so no two threads write the same entry.
 * Only after that loop does Renumber replace slot numbers by consecutive ones.
 */
#include "engine/reconstruction/extraction/SliceIndexTables.h"

#include <omp.h>

#include <algorithm>
#include <atomic>

#include "engine/reconstruction/poisson/Console.h"
#include "engine/reconstruction/poisson/CubeIndex.h"

namespace quarra::poisson {
namespace {

// Numbers the flagged slots 0, 1, 2 ... in slot order and rewrites the slot values
// (owner slot numbers) through that numbering; returns the count.
int Renumber(std::vector<int>& slots, const std::vector<char>& flags, int team) {
  // Flags {1, 0, 0, 1} give slot 0 number 0 and slot 3 number 1, so slots {0, 3, -1, 3} become {0,
  // 1, -1, 1} and the count is 2. This scan is serial because each number depends on the flags
  // before it; the rewrite below treats entries independently.
  std::vector<int> number(flags.size(), -1);
  int count = 0;
  for (std::size_t i = 0; i < flags.size(); ++i)
    if (flags[i]) number[i] = count++;
#pragma omp parallel for num_threads(team) schedule(static)
  for (std::size_t i = 0; i < slots.size(); ++i)
    if (slots[i] >= 0) slots[i] = number[static_cast<std::size_t>(slots[i])];
  return count;
}

}  // namespace

bool BuildSliceIndexTable(const Octree& octree, SliceIndexTable& table, int d, int p, int threads) {
  const SortedNodeTable& t = octree.sNodes;
  if (d < 0 || d >= t.depthLevels || p < 0 || p > (1 << d)) return true;
  const auto& slices = t.sliceOffsets[static_cast<std::size_t>(d)];
  // The range joins the slices on both sides of the plane, clamped at the ends of the grid. At
  // depth 2, plane 2 takes slices 1 and 2, plane 0 only slice 0 and plane 4 only slice 3.
  table.first = t.DepthBegin(d) + slices[static_cast<std::size_t>(std::max(p - 1, 0))];
  table.count = t.DepthBegin(d) + slices[static_cast<std::size_t>(std::min(p + 1, 1 << d))] - table.first;
  const std::size_t n = static_cast<std::size_t>(table.count);
  table.corners.assign(4 * n, -1);
  table.edges.assign(4 * n, -1);
  table.faces.assign(n, -1);
  // Flags are chars, not bools, because threads set neighbouring elements at the same time and a
  // packed vector<bool> would make them share a byte.
  table.cornerFlags.assign(4 * n, 0);
  table.edgeFlags.assign(4 * n, 0);
  table.faceFlags.assign(n, 0);
  const int team = std::max(threads, 1);
  // One cache per thread, picked by thread number, so neighbour lookups do not share a cache.
  std::vector<NeighborCache> caches(static_cast<std::size_t>(team), NeighborCache(d));
  std::atomic<bool> outOfBounds{false};
#pragma omp parallel for num_threads(team) schedule(static)
  for (int i = 0; i < table.count; ++i) {
    OctNode* node = t.nodes[static_cast<std::size_t>(table.first + i)];
    const int z = node->Offset(2);
    if (z != p - 1 && z != p) {
#pragma omp critical(poisson_slice_table_error)
      ConsoleErr("[ERROR] Node out of bounds: {} {}\n", p, z);
      outOfBounds = true;
      continue;
    }
    // With f = 1 the node lies below the plane, with f = 0 above it. Either way, box layer f holds
    // the nodes at offset p - 1 and layer f + 1 those at offset p.
    const int f = z == p - 1 ? 1 : 0;
    const NeighborBox3* box = caches[static_cast<std::size_t>(omp_get_thread_num())].GetNeighbors(node);
    // This relies on nodeNumber being the position in the sorted list, and on both slices at the
    // plane being inside the table's range.
    auto slotOf = [&](const OctNode* q) { return q->nodeNumber - table.first; };
    for (int cj = 0; cj < 2; ++cj)
      for (int ci = 0; ci < 2; ++ci) {
        // This is the node's own position among the eight cells around the corner, counted x
        // first, then y, then z. All sharers use the same order, so the first existing cell owns
        // the corner. For ci = 0, cj = 0, f = 1 it is 3, and the node owns the corner only if
        // cells 0, 1 and 2 are absent.
        const int self = 7 - (ci + 2 * cj + 4 * f);
        bool owner = true;
        for (int k = 0; k < self && owner; ++k)
          owner = box->at(ci + (k & 1), cj + ((k >> 1) & 1), f + ((k >> 2) & 1)) == nullptr;
        if (!owner) continue;
        const int slot = 4 * i + SquareCornerIndex(ci, cj);
        table.cornerFlags[static_cast<std::size_t>(slot)] = 1;
        for (int k = 0; k < 8; ++k) {
          const int a = k & 1, b = (k >> 1) & 1, c = (k >> 2) & 1;
          // A cell on the low side of the corner (a = 0) sees it at its own high side, hence 1 - a
          // and 1 - b.
          if (const OctNode* q = box->at(ci + a, cj + b, f + c))
            table.corners[static_cast<std::size_t>(4 * slotOf(q) + SquareCornerIndex(1 - a, 1 - b))] = slot;
        }
      }
    for (int o = 0; o < 2; ++o)
      for (int off = 0; off < 2; ++off) {
        // Four cells surround an in-plane edge: o = 0 keeps x fixed and varies y and z, o = 1
        // keeps y fixed and varies x and z. Ownership follows the corner rule, with 3 as the last
        // position.
        auto at = [&](int a, int b) { return o == 0 ? box->at(1, off + a, f + b) : box->at(off + a, 1, f + b); };
        const int self = 3 - (off + 2 * f);
        bool owner = true;
        for (int k = 0; k < self && owner; ++k) owner = at(k & 1, (k >> 1) & 1) == nullptr;
        if (!owner) continue;
        const int slot = 4 * i + SquareEdgeIndex(o, off);
        table.edgeFlags[static_cast<std::size_t>(slot)] = 1;
        for (int k = 0; k < 4; ++k) {
          const int a = k & 1;
          if (const OctNode* q = at(a, (k >> 1) & 1))
            table.edges[static_cast<std::size_t>(4 * slotOf(q) + SquareEdgeIndex(o, 1 - a))] = slot;
        }
      }
    // The face on the plane belongs to the lower of the two nodes it separates.
    const OctNode* across = box->at(1, 1, f == 1 ? 2 : 0);
    // An upper node with a lower neighbour writes nothing here, since that neighbour fills both
    // entries.
    if (f == 1 || !across) {
      table.faceFlags[static_cast<std::size_t>(i)] = 1;
      table.faces[static_cast<std::size_t>(i)] = i;
      if (across) table.faces[static_cast<std::size_t>(slotOf(across))] = i;
    }
  }
  // On failure the entries still hold slot numbers and the counts are not updated, so the table
  // must not be used.
  if (outOfBounds) return false;
  table.cornerCount = Renumber(table.corners, table.cornerFlags, team);
  table.edgeCount = Renumber(table.edges, table.edgeFlags, team);
  table.faceCount = Renumber(table.faces, table.faceFlags, team);
  return true;
}

void BuildSlabIndexTable(const Octree& octree, SlabIndexTable& table, int d, int s, int threads) {
  const SortedNodeTable& t = octree.sNodes;
  if (d < 0 || d >= t.depthLevels || s < 0 || s >= (1 << d)) return;
  const auto& slices = t.sliceOffsets[static_cast<std::size_t>(d)];
  table.first = t.DepthBegin(d) + slices[static_cast<std::size_t>(s)];
  // A slab is a single slice, so the range ends where the next slice begins.
  table.count = slices[static_cast<std::size_t>(s) + 1] - slices[static_cast<std::size_t>(s)];
  const std::size_t n = static_cast<std::size_t>(table.count);
  table.edges.assign(4 * n, -1);
  table.faces.assign(4 * n, -1);
  table.edgeFlags.assign(4 * n, 0);
  table.faceFlags.assign(4 * n, 0);
  const int team = std::max(threads, 1);
  std::vector<NeighborCache> caches(static_cast<std::size_t>(team), NeighborCache(d));
#pragma omp parallel for num_threads(team) schedule(static)
  for (int i = 0; i < table.count; ++i) {
    OctNode* node = t.nodes[static_cast<std::size_t>(table.first + i)];
    const NeighborBox3* box = caches[static_cast<std::size_t>(omp_get_thread_num())].GetNeighbors(node);
    auto slotOf = [&](const OctNode* q) { return q->nodeNumber - table.first; };
    for (int cj = 0; cj < 2; ++cj)
      for (int ci = 0; ci < 2; ++ci) {
        // A vertical edge spans just this slab, so only the four cells around it in box layer 1
        // compete for it; the first existing one owns it.
        const int self = 3 - (ci + 2 * cj);
        bool owner = true;
        for (int k = 0; k < self && owner; ++k) owner = box->at(ci + (k & 1), cj + ((k >> 1) & 1), 1) == nullptr;
        if (!owner) continue;
        const int slot = 4 * i + SquareCornerIndex(ci, cj);
        table.edgeFlags[static_cast<std::size_t>(slot)] = 1;
        for (int k = 0; k < 4; ++k) {
          const int a = k & 1, b = (k >> 1) & 1;
          if (const OctNode* q = box->at(ci + a, cj + b, 1))
            table.edges[static_cast<std::size_t>(4 * slotOf(q) + SquareCornerIndex(1 - a, 1 - b))] = slot;
        }
      }
    for (int o = 0; o < 2; ++o)
      for (int off = 0; off < 2; ++off) {
        // o = 0: the faces across y; o = 1: across x.
        const OctNode* across = o == 0 ? box->at(1, 2 * off, 1) : box->at(2 * off, 1, 1);
        if (off == 0 && across) continue;  // the low neighbour's high face
        const int slot = 4 * i + SquareEdgeIndex(o, off);
        table.faceFlags[static_cast<std::size_t>(slot)] = 1;
        table.faces[static_cast<std::size_t>(slot)] = slot;
        // Only a high face (off = 1) can reach this with a neighbour, which sees it as its low
        // face: a y-high face in slot 4 * i + 2 is also entered at the neighbour's y-low position
        // 0.
        if (across) table.faces[static_cast<std::size_t>(4 * slotOf(across) + SquareEdgeIndex(o, 1 - off))] = slot;
      }
  }
  table.edgeCount = Renumber(table.edges, table.edgeFlags, team);
  table.faceCount = Renumber(table.faces, table.faceFlags, team);
}

}  // namespace quarra::poisson

/*
 * Thins a mask to a skeleton and extracts the longest path found along it. ThinMask peels the mask
 * until nothing changes and passes the result to LongestSkeletonPath, which gets a start from
 * FindSkeletonEnd, has TraceSkeleton build a tree of branches, and traces again from each dead end
 * of that tree. Parent links from the best leaf back to the root then yield the path. The traces
 * share the visited and bridge buffers and reset them on entry, so only the branch lists carry
 * results from one to the next.
 */
#include "engine/texture/lscm/SkeletonPath.h"

#include <cstring>

namespace quarra {
namespace {

// The margin counts on both sides: w = 4, h = 2, margin = 1 gives 4 rows of 6, 24 bytes, and
// Origin then puts the first image pixel at 1 x 6 + 1 = 7.
std::size_t PaddedBytes(int w, int h, int margin) {
  return static_cast<std::size_t>(h + 2 * margin) * (w + 2 * margin);
}
std::size_t Origin(int w, int margin) { return static_cast<std::size_t>(margin) * (w + 2 * margin) + margin; }

// One Zhang-Suen sub-iteration over a snapshot; true when a pixel was removed.
bool ThinningStep(std::vector<std::uint8_t>& image, std::vector<std::uint8_t>& marks, int w, int h, int step) {
  std::fill(marks.begin(), marks.end(), 0);
  bool removed = false;
  // Skipping the edge keeps all eight neighbour reads inside this unpadded image.
  for (int r = 1; r < h - 1; ++r)
    for (int c = 1; c < w - 1; ++c) {
      const std::uint8_t* p = &image[static_cast<std::size_t>(r) * w + c];
      if (!*p) continue;
      // p2 to p9 run clockwise from the pixel above. They must be 0 or 1, since their sum serves
      // as a count.
      const int p2 = p[-w], p3 = p[-w + 1], p4 = p[1], p5 = p[w + 1];
      const int p6 = p[w], p7 = p[w - 1], p8 = p[-1], p9 = p[-w - 1];
      const int b = p2 + p3 + p4 + p5 + p6 + p7 + p8 + p9;
      // Fewer than two neighbours means a line end or a lone pixel, which must stay or lines would
      // shrink away; more than six means the interior.
      if (b < 2 || b > 6) continue;
      // Counts the 0 to 1 changes around the ring. Exactly one means the neighbours form a single
      // run, so removal cannot split them. With only left and right set the count is 2 and the
      // pixel stays.
      const int a = (!p2 && p3) + (!p3 && p4) + (!p4 && p5) + (!p5 && p6) + (!p6 && p7) + (!p7 && p8) +
                    (!p8 && p9) + (!p9 && p2);
      if (a != 1) continue;
      // The two steps peel opposite sides, so a bar two pixels high is not erased at once: away
      // from its ends, step 0 removes the lower row, whose p6 is 0, and keeps the upper one, where
      // p4, p6 and p8 are set.
      const bool keep = step == 0 ? (p2 * p4 * p6 != 0 || p4 * p6 * p8 != 0) : (p2 * p4 * p8 != 0 || p2 * p6 * p8 != 0);
      if (keep) continue;
      marks[static_cast<std::size_t>(r) * w + c] = 1;
      removed = true;
    }
  if (removed)
    for (std::size_t i = 0; i < image.size(); ++i)
      if (marks[i]) image[i] = 0;
  return removed;
}

// Best leaf of a tree: the largest cumulative length, the first on ties; -1 without leaves.
int BestLeaf(const std::vector<SkeletonBranch>& branches) {
  // Uses a branch's index as its place in the vector, which holds because TraceSkeleton numbers
  // branches as it appends them.
  int best = -1;
  for (const SkeletonBranch& b : branches)
    if (b.leaf == 1 && (best < 0 || b.length > branches[best].length)) best = b.index;
  return best;
}

}  // namespace

// `scratch` is cleared before `source` is read, so the two must be different buffers.
void ThinMask(const NeighbourTables& tables, const std::uint8_t* source, int w, int h, int margin,
              std::uint8_t* scratch, std::vector<std::int32_t>& path, MaskWork& work) {
  const int stride = w + 2 * margin;
  std::memset(scratch, 0, PaddedBytes(w, h, margin));
  path.clear();
  if (w <= 0 || h <= 0) return;
  const std::uint8_t* src = source + Origin(w, margin);
  work.image.resize(static_cast<std::size_t>(w) * h);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) work.image[static_cast<std::size_t>(r) * w + c] = src[r * stride + c] ? 1 : 0;

  std::vector<std::uint8_t> marks(work.image.size());
  for (;;) {
    // Both steps run in every round, because one side may have nothing to remove while the other
    // still has. Each further round has removed at least one pixel, so the loop ends.
    const bool first = ThinningStep(work.image, marks, w, h, 0);
    const bool second = ThinningStep(work.image, marks, w, h, 1);
    if (!first && !second) break;
  }

  std::uint8_t* dst = scratch + Origin(w, margin);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) dst[r * stride + c] = work.image[static_cast<std::size_t>(r) * w + c];
  LongestSkeletonPath(tables, scratch, w, h, margin, path, work);
}

std::int32_t FindSkeletonEnd(const NeighbourTables& tables, const std::uint8_t* skeleton, std::uint8_t* visited,
                             int w, int h, int margin) {
  const int stride = w + 2 * margin;
  std::memset(visited, 0, PaddedBytes(w, h, margin));
  if (w <= 0 || h <= 0) return -1;
  const std::uint8_t* skel = skeleton + Origin(w, margin);
  std::uint8_t* seen = visited + Origin(w, margin);
  std::int32_t current = -1;
  for (int r = 0; r < h && current < 0; ++r)
    for (int c = 0; c < w; ++c)
      if (skel[r * stride + c]) {
        current = r * stride + c;
        break;
      }
  if (current < 0) return -1;
  // Neighbours are read without bounds checks, so the margin must be at least 1 and hold zeros.
  // The walk marks a new pixel each time and therefore ends, though on a closed ring it stops
  // beside its start rather than at a dead end.
  for (;;) {
    seen[current] = 1;
    std::int32_t next = -1;
    for (const NeighbourOffset& o : tables.four) {
      const std::int32_t q = current + o.Offset(stride);
      if (skel[q] && !seen[q]) {
        next = q;
        break;
      }
    }
    if (next < 0)
      for (const NeighbourOffset& o : tables.eight) {
        const std::int32_t q = current + o.Offset(stride);
        if (skel[q] && !seen[q]) {
          next = q;
          break;
        }
      }
    if (next < 0) return current;
    current = next;
  }
}

void TraceSkeleton(const NeighbourTables& tables, const std::uint8_t* skeleton, std::uint8_t* visited, int w,
                   int h, int margin, std::int32_t start, std::vector<SkeletonBranch>& branches,
                   std::uint8_t* bridge, std::vector<PendingPixel>& stack) {
  const int stride = w + 2 * margin;
  const std::size_t bytes = PaddedBytes(w, h, margin);
  branches.clear();
  stack.clear();
  std::memcpy(bridge, skeleton, bytes);
  std::memset(visited, 0, bytes);
  if (w <= 0 || h <= 0 || start < 0) return;
  const std::uint8_t* skel = skeleton + Origin(w, margin);
  std::uint8_t* bridged = bridge + Origin(w, margin);
  std::uint8_t* seen = visited + Origin(w, margin);

  // Diagonal steps become two 4-connected steps through the pixel beside the upper one.
  for (int r = 1; r < h - 1; ++r)
    for (int c = 1; c < w - 1; ++c) {
      const std::int32_t p = r * stride + c;
      if (!skel[p]) continue;
      for (int side : {1, -1}) {
        const std::int32_t lower = p + stride + side;
        const std::int32_t beside = p + side;  // upper pixel's row, lower pixel's column
        const std::int32_t below = p + stride;
        // With only (2, 2) and (3, 3) set, as row and column, this adds (2, 3), and the walk takes
        // three pixels instead of one diagonal step. Added pixels count towards lengths and can
        // appear in the path.
        if (skel[lower] && !bridged[beside] && !bridged[below]) bridged[beside] = 1;
      }
    }

  // The root's length of 1 counts the start pixel, and its parent of -1 ends the walk back in
  // LongestSkeletonPath.
  branches.push_back(SkeletonBranch{0, {start}, 1, -1, 0});
  seen[start] = 1;
  std::int32_t branch = 0;
  std::int32_t current = start;
  std::int32_t open[4];
  for (;;) {
    int count = 0;
    for (const NeighbourOffset& o : tables.four) {
      const std::int32_t q = current + o.Offset(stride);
      if (bridged[q] && !seen[q]) open[count++] = q;
    }
    if (count == 1) {
      SkeletonBranch& b = branches[branch];
      b.pixels.push_back(open[0]);
      ++b.length;
      seen[open[0]] = 1;
      current = open[0];
      continue;
    }
    if (count > 1) {
      branches[branch].leaf = 0;
      // Copied to a local because push_back may reallocate `branches`. Children start from this
      // total: after a parent of length 10, each child reads 11 once its first pixel is taken from
      // the stack.
      const std::int32_t length = branches[branch].length;
      for (int k = 0; k < count; ++k) {
        const std::int32_t index = static_cast<std::int32_t>(branches.size());
        branches.push_back(SkeletonBranch{0, {}, length, branch, index});
        // Claims the waiting pixel so that no other branch walks onto it or queues it again. This
        // also cuts loops open, which keeps the result a tree.
        seen[open[k]] = 2;
        stack.push_back({open[k], index});
      }
    } else {
      branches[branch].leaf = 1;
    }
    if (stack.empty()) return;
    const PendingPixel next = stack.back();
    stack.pop_back();
    seen[next.position] = 1;
    branch = next.branch;
    SkeletonBranch& b = branches[branch];
    b.pixels.push_back(next.position);
    ++b.length;
    current = next.position;
  }
}

void LongestSkeletonPath(const NeighbourTables& tables, const std::uint8_t* skeleton, int w, int h, int margin,
                         std::vector<std::int32_t>& path, MaskWork& work) {
  path.clear();
  if (w <= 0 || h <= 0) return;
  const std::size_t bytes = PaddedBytes(w, h, margin);
  work.visited.resize(bytes);
  work.bridge.resize(bytes);
  const std::int32_t end = FindSkeletonEnd(tables, skeleton, work.visited.data(), w, h, margin);
  if (end < 0) return;
  std::vector<PendingPixel> stack;
  std::vector<SkeletonBranch> best;
  TraceSkeleton(tables, skeleton, work.visited.data(), w, h, margin, end, best, work.bridge.data(), stack);
  int bestLeaf = BestLeaf(best);
  if (bestLeaf < 0) return;

  // The far end of a longest path is a dead end of the first tree; try every one.
  std::vector<std::int32_t> starts;
  // Collected up front, since `best` may be swapped for another tree inside the loop.
  for (const SkeletonBranch& b : best)
    if (b.leaf == 1) starts.push_back(b.pixels.back());
  std::vector<SkeletonBranch> tree;
  for (std::int32_t s : starts) {
    TraceSkeleton(tables, skeleton, work.visited.data(), w, h, margin, s, tree, work.bridge.data(), stack);
    const int leaf = BestLeaf(tree);
    // Only a strictly longer path replaces the current one. The swapped-out tree is cleared by the
    // next trace.
    if (leaf >= 0 && tree[leaf].length > best[bestLeaf].length) {
      best.swap(tree);
      bestLeaf = leaf;
    }
  }

  // Goes from leaf to root with each branch reversed, which keeps the pixels in sequence: a root
  // 1, 2, 3 with child 4, 5 gives 5, 4, 3, 2, 1.
  for (std::int32_t b = bestLeaf; b >= 0; b = best[b].parent)
    path.insert(path.end(), best[b].pixels.rbegin(), best[b].pixels.rend());
}

}  // namespace quarra

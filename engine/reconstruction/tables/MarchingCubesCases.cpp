/*
 * Computes one row of the marching-cubes table from a case's eight corner bits. It pairs up the
 * crossed edges face by face, follows the pairs into closed loops, turns each loop to face away
 * from the corners below and cuts it into a fan of triangles. No state survives a call, so rows
 * can be built in any order.
 */
#include "engine/reconstruction/tables/MarchingCubesCases.h"

#include <algorithm>
#include <vector>

namespace quarra::poisson::tables {
namespace {

constexpr int kSign[8][3] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}};
constexpr int kEdge[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                              {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

struct V {
  double x, y, z;
};
V Mid(int e) {
  const int* a = kSign[kEdge[e][0]];
  const int* b = kSign[kEdge[e][1]];
  return {(a[0] + b[0]) / 2.0, (a[1] + b[1]) / 2.0, (a[2] + b[2]) / 2.0};
}

}  // namespace

std::array<std::int32_t, 16> MarchingCubesCase(int caseIndex) {
  std::array<std::int32_t, 16> row;
  row.fill(-1);
  const int m = caseIndex & 255;
  auto below = [m](int c) { return ((m >> c) & 1) != 0; };
  auto crossed = [&](int e) { return below(kEdge[e][0]) != below(kEdge[e][1]); };

  // Two neighbours per crossed edge: the segments on the two faces it borders.
  std::array<std::vector<int>, 12> links;
  for (int axis = 0; axis < 3; ++axis)
    for (int side = 0; side < 2; ++side) {
      std::vector<int> faceEdges;
      for (int e = 0; e < 12; ++e)
        if (kSign[kEdge[e][0]][axis] == side && kSign[kEdge[e][1]][axis] == side && crossed(e)) faceEdges.push_back(e);
      auto link = [&](int a, int b) {
        links[static_cast<std::size_t>(a)].push_back(b);
        links[static_cast<std::size_t>(b)].push_back(a);
      };
      // Going round a face's four corners the below bit changes an even number of times, so 0, 2
      // or 4 edges are crossed. Four means two diagonal corners below, and each links the two
      // edges that meet in it.
      if (faceEdges.size() == 2) {
        link(faceEdges[0], faceEdges[1]);
      } else if (faceEdges.size() == 4) {
        for (int c = 0; c < 8; ++c) {
          if (kSign[c][axis] != side || !below(c)) continue;
          int pair[2], n = 0;
          for (int e : faceEdges)
            if (kEdge[e][0] == c || kEdge[e][1] == c) pair[n++] = e;
          link(pair[0], pair[1]);
        }
      }
    }

  int out = 0;
  std::array<bool, 12> used{};
  for (int start = 0; start < 12; ++start) {
    if (!crossed(start) || used[static_cast<std::size_t>(start)]) continue;
    std::vector<int> loop{start};
    used[static_cast<std::size_t>(start)] = true;
    // No edge equals the initial prev of -1, so the walk first takes l[0] and afterwards the link
    // it did not come from, until it is back at start. Case 1 visits edges 0, 8, 3.
    for (int prev = -1, cur = start;;) {
      const auto& l = links[static_cast<std::size_t>(cur)];
      const int next = l[0] != prev ? l[0] : l[1];
      if (next == start) break;
      loop.push_back(next);
      used[static_cast<std::size_t>(next)] = true;
      prev = cur;
      cur = next;
    }
    // Face away from the corners below: the loop's area vector against the sum of its
    // edges' directions from the corner below to the one above.
    V area{0, 0, 0}, away{0, 0, 0};
    for (std::size_t i = 0; i < loop.size(); ++i) {
      const V p = Mid(loop[i]), q = Mid(loop[(i + 1) % loop.size()]);
      area.x += (p.y - q.y) * (p.z + q.z);
      area.y += (p.z - q.z) * (p.x + q.x);
      area.z += (p.x - q.x) * (p.y + q.y);
      const int e = loop[i];
      const int lo = below(kEdge[e][0]) ? kEdge[e][0] : kEdge[e][1];
      const int hi = lo == kEdge[e][0] ? kEdge[e][1] : kEdge[e][0];
      away.x += kSign[hi][0] - kSign[lo][0];
      away.y += kSign[hi][1] - kSign[lo][1];
      away.z += kSign[hi][2] - kSign[lo][2];
    }
    // Reversing from the second entry on flips the winding but keeps loop[0] as the fan's apex.
    if (area.x * away.x + area.y * away.y + area.z * away.z < 0) std::reverse(loop.begin() + 1, loop.end());
    // A loop of n edges gives n - 2 triangles. The bound of 15 leaves the last slot at -1, so a
    // reader of the row finds an end mark even after five triangles.
    for (std::size_t j = 1; j + 1 < loop.size() && out + 3 <= 15; ++j) {
      row[static_cast<std::size_t>(out++)] = loop[0];
      row[static_cast<std::size_t>(out++)] = loop[j];
      row[static_cast<std::size_t>(out++)] = loop[j + 1];
    }
  }
  return row;
}

}  // namespace quarra::poisson::tables

/*
 * Fills the per-depth tables that interior nodes read instead of evaluating integrals and function
 * values themselves. Each builder takes a cell in the middle of the grid, or the eight children of
 * such a cell when the functions are one depth coarser, and evaluates the neighbouring functions.
 * Values and gradients are products of one-dimensional table entries; Laplacian and divergence
 * entries come from Octree. The two predicates at the end tell whether a table holds for a given
 * node, so they have to be asked before reading one.
 */
#include "engine/reconstruction/poisson/Stencils.h"

#include "engine/reconstruction/poisson/Octree.h"

namespace quarra::poisson {
namespace {

// Value (k = 0..2: low child centre, cell centre, high child centre) of the function
// at offset o in cell n of depth d, from the centre table.
double CentreValue(const std::vector<CentreValueTable>& t, int d, int n, int k, int o) {
  const int r = 1 << d;
  if (d < 0 || d >= static_cast<int>(t.size()) || o < 0 || o >= r || n - o < -1 || n - o > 1) return 0;
  // Nine values per offset class: for a cell one above the function (n - o = 1) and its high child
  // centre (k = 2), the index inside the class is 3 * 2 + 2 = 8.
  return t[static_cast<std::size_t>(d)][static_cast<std::size_t>(9 * OffsetClass(o, r) + 3 * (n - o + 1) + k)];
}

bool OffsetsWithin(const OctNode& node, int lo, int hi) {
  for (int a = 0; a < 3; ++a) {
    const int o = node.Offset(a);
    if (o < lo || o >= hi) return false;
  }
  return true;
}

}  // namespace

void LaplacianStencil(int depth, const std::vector<IntegralTable>& integrals, Stencil5& out) {
  if (depth < 2) return;
  const int c = 1 << (depth - 1);
  const int node[3] = {c, c, c};
  for (int x = 0; x < 5; ++x)
    for (int y = 0; y < 5; ++y)
      for (int z = 0; z < 5; ++z) {
        const int f[3] = {c - 2 + x, c - 2 + y, c - 2 + z};
        out[static_cast<std::size_t>(25 * x + 5 * y + z)] = Octree::LaplacianEntry(integrals, depth, node, f, false);
      }
}

void LaplacianChildStencils(int depth, const std::vector<IntegralTable>& integrals, std::array<Stencil5, 8>& out) {
  if (depth < 2) return;
  const int c = 1 << (depth - 1);
  for (int bx = 0; bx < 2; ++bx)
    for (int by = 0; by < 2; ++by)
      for (int bz = 0; bz < 2; ++bz) {
        // c is even from depth 2 on, so cells c and c + 1 share the parent c / 2, and f runs over
        // the five parent-depth offsets around it. At depth 4, c = 8: children 8 and 9, parent 4,
        // f from 2 to 6 per axis.
        const int child[3] = {c + bx, c + by, c + bz};
        Stencil5& s = out[static_cast<std::size_t>(4 * bx + 2 * by + bz)];
        for (int x = 0; x < 5; ++x)
          for (int y = 0; y < 5; ++y)
            for (int z = 0; z < 5; ++z) {
              const int f[3] = {c / 2 - 2 + x, c / 2 - 2 + y, c / 2 - 2 + z};
              s[static_cast<std::size_t>(25 * x + 5 * y + z)] = Octree::LaplacianEntry(integrals, depth, child, f, true);
            }
      }
}

void DivergenceStencil(int depth, const std::vector<IntegralTable>& integrals, VectorStencil5& out) {
  if (depth < 2) return;
  const int c = 1 << (depth - 1);
  const int node[3] = {c, c, c};
  for (int x = 0; x < 5; ++x)
    for (int y = 0; y < 5; ++y)
      for (int z = 0; z < 5; ++z) {
        const int f[3] = {c - 2 + x, c - 2 + y, c - 2 + z};
        out[static_cast<std::size_t>(25 * x + 5 * y + z)] = Octree::DivergenceEntry(integrals, depth, node, f, false, true);
      }
}

// The last argument of DivergenceEntry chooses which of the two functions is differentiated, hence
// the negated flag. The two choices give different sets, so a reader has to use the one built for
// its own direction.
void DivergenceChildStencils(int depth, const std::vector<IntegralTable>& integrals, std::array<VectorStencil5, 8>& out,
                             bool derivativeOnParent) {
  if (depth < 2) return;
  const int c = 1 << (depth - 1);
  for (int bx = 0; bx < 2; ++bx)
    for (int by = 0; by < 2; ++by)
      for (int bz = 0; bz < 2; ++bz) {
        const int child[3] = {c + bx, c + by, c + bz};
        VectorStencil5& s = out[static_cast<std::size_t>(4 * bx + 2 * by + bz)];
        for (int x = 0; x < 5; ++x)
          for (int y = 0; y < 5; ++y)
            for (int z = 0; z < 5; ++z) {
              const int f[3] = {c / 2 - 2 + x, c / 2 - 2 + y, c / 2 - 2 + z};
              s[static_cast<std::size_t>(25 * x + 5 * y + z)] =
                  Octree::DivergenceEntry(integrals, depth, child, f, true, !derivativeOnParent);
            }
      }
}

void CenterValueStencil(int depth, const std::vector<CentreValueTable>& centreValues, Stencil3& out) {
  if (depth < 2) return;
  const int c = 1 << (depth - 1);
  // The representative cell has the same offset on all axes, so one set of three values serves x,
  // y and z; index 13 is the cell's own function.
  double v[3];
  for (int x = 0; x < 3; ++x) v[x] = CentreValue(centreValues, depth, c, 1, c - 1 + x);
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 3; ++y)
      for (int z = 0; z < 3; ++z) out[static_cast<std::size_t>(9 * x + 3 * y + z)] = v[x] * v[y] * v[z];
}

void CenterValueChildStencils(int depth, const std::vector<CentreValueTable>& centreValues, std::array<Stencil3, 8>& out) {
  if (depth < 3) return;
  const int c = 1 << (depth - 1);
  const int parentCell = c / 2;
  for (int child = 0; child < 8; ++child) {
    double v[3][3];
    for (int a = 0; a < 3; ++a) {
      // The table is read at the parent's depth, where a child's centre is the low or high point
      // of the parent cell. Child 5 has bits 0 and 2 set, so it takes k = 2 in x and z and k = 0
      // in y.
      const int k = ((child >> a) & 1) ? 2 : 0;
      for (int x = 0; x < 3; ++x) v[a][x] = CentreValue(centreValues, depth - 1, parentCell, k, parentCell - 1 + x);
    }
    for (int x = 0; x < 3; ++x)
      for (int y = 0; y < 3; ++y)
        for (int z = 0; z < 3; ++z)
          out[static_cast<std::size_t>(child)][static_cast<std::size_t>(9 * x + 3 * y + z)] = v[0][x] * v[1][y] * v[2][z];
  }
}

void CornerValueChildStencils(int depth, const std::vector<CornerValueTable>& cornerValues,
                              std::array<std::array<Stencil3, 8>, 8>& out) {
  if (depth < 3) return;
  const int c = 1 << (depth - 1);
  for (int corner = 0; corner < 8; ++corner)
    for (int child = 0; child < 8; ++child) {
      double v[3][3];
      for (int a = 0; a < 3; ++a) {
        // The child bit picks the cell and the corner bit the side of it: corner 3 of child 1 is
        // the high x side of cell c + 1, the high y side of cell c and the low z side of cell c.
        const int cell = c + ((child >> a) & 1);
        for (int x = 0; x < 3; ++x)
          v[a][x] = LookupCornerValue(cornerValues, depth, cell, (corner >> a) & 1, c / 2 - 1 + x, false, true);
      }
      for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y)
          for (int z = 0; z < 3; ++z)
            out[static_cast<std::size_t>(corner)][static_cast<std::size_t>(child)][static_cast<std::size_t>(9 * x + 3 * y + z)] =
                v[0][x] * v[1][y] * v[2][z];
    }
}

namespace {
void Gradients(const double v[3][3], const double dv[3][3], VectorStencil3& out) {
  // Product rule: each component differentiates the factor of its own axis and keeps the plain
  // values of the other two.
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 3; ++y)
      for (int z = 0; z < 3; ++z)
        out[static_cast<std::size_t>(9 * x + 3 * y + z)] = {dv[0][x] * v[1][y] * v[2][z], v[0][x] * dv[1][y] * v[2][z],
                                                             v[0][x] * v[1][y] * dv[2][z]};
}
}  // namespace

void CornerGradientStencil(int depth, const std::vector<CornerValueTable>& cornerValues, std::array<VectorStencil3, 8>& out) {
  if (depth < 2) return;
  const int c = 1 << (depth - 1);
  for (int corner = 0; corner < 8; ++corner) {
    double v[3][3], dv[3][3];
    for (int a = 0; a < 3; ++a)
      for (int x = 0; x < 3; ++x) {
        v[a][x] = LookupCornerValue(cornerValues, depth, c, (corner >> a) & 1, c - 1 + x, false, false);
        dv[a][x] = LookupCornerValue(cornerValues, depth, c, (corner >> a) & 1, c - 1 + x, true, false);
      }
    Gradients(v, dv, out[static_cast<std::size_t>(corner)]);
  }
}

void CornerGradientChildStencils(int depth, const std::vector<CornerValueTable>& cornerValues,
                                 std::array<std::array<VectorStencil3, 8>, 8>& out) {
  if (depth < 3) return;
  const int c = 1 << (depth - 1);
  for (int corner = 0; corner < 8; ++corner)
    for (int child = 0; child < 8; ++child) {
      double v[3][3], dv[3][3];
      for (int a = 0; a < 3; ++a) {
        const int cell = c + ((child >> a) & 1);
        for (int x = 0; x < 3; ++x) {
          v[a][x] = LookupCornerValue(cornerValues, depth, cell, (corner >> a) & 1, c / 2 - 1 + x, false, true);
          dv[a][x] = LookupCornerValue(cornerValues, depth, cell, (corner >> a) & 1, c / 2 - 1 + x, true, true);
        }
      }
      Gradients(v, dv, out[static_cast<std::size_t>(corner)][static_cast<std::size_t>(child)]);
    }
}

// The 5-wide stencils reach two cells each way, hence the margin of 2. At depth 4, boundary type 0
// has m = 4 and admits offsets 6 to 9, other types 2 to 13; at depth 2 the range is empty for
// either.
bool UsesSameDepthStencil(const OctNode& node, int boundaryType) {
  const int d = node.Depth();
  const int m = boundaryType == 0 && d >= 2 ? 1 << (d - 2) : 0;
  return OffsetsWithin(node, m + 2, (1 << d) - m - 2);
}

// Two cells at the parent's depth are four here, so the margin doubles. Type 0 at depth 5 has m =
// 8 and admits offsets 12 to 19; at depth 4 its range [8, 8) is empty.
bool UsesChildStencil(const OctNode& node, int boundaryType) {
  const int d = node.Depth();
  const int m = boundaryType == 0 && d >= 2 ? 1 << (d - 2) : 0;
  return OffsetsWithin(node, m + 4, (1 << d) - m - 4);
}

}  // namespace quarra::poisson

#pragma once
// The reconstruction octree: the adaptive tree over the unit cube with its depth-sorted
// node list, the B-spline data and the per-node side tables indexed by node number.
// Distinct from the point-cloud octree of engine/core.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/reconstruction/poisson/NeighborCache.h"
#include "engine/reconstruction/poisson/OctNode.h"
#include "engine/reconstruction/poisson/SortedNodeTable.h"
#include "engine/reconstruction/spline/SplineBasis.h"

namespace quarra::poisson {

// Splatted normals: per node an index into `normals` (-1 = none yet).
struct NormalField {
  std::vector<std::int32_t> index;
  std::vector<std::array<double, 3>> normals;
};

// A screening sample: position in unit-cube coordinates, the weighted value of the
// coarser solution there, and its weight.
struct SamplePoint {
  std::array<double, 3> position{};
  double coarserValue = 0;
  double weight = 0;
};
struct SamplePoints {
  std::vector<std::int32_t> index;  // per node, -1 = no sample
  std::vector<SamplePoint> points;
};

class Octree {
 public:
  // Root created with this thread's next node number (0 after the entry resets the
  // counter); one thread; screening off.
  Octree();
  Octree(const Octree&) = delete;
  Octree& operator=(const Octree&) = delete;

  // Clamped into -1..1: -1 zero value at the box, 0 free (data in the middle half),
  // 1 zero normal derivative at the box.
  void SetBoundaryType(int type);
  int BoundaryType() const { return boundaryType_; }

  // Key of one of the 12 edges (or 6 faces) of a node in the grid of resolution
  // 2^(maxDepth + 1): three 21-bit fields X | Y << 21 | Z << 42.
  static std::uint64_t EdgeKey(const OctNode& node, int edge, int maxDepth);
  static std::uint64_t FaceKey(const OctNode& node, int face, int maxDepth);

  // Gives every present neighbour of each grandparent of a depth-d node children
  // (d from the deepest depth down to 2), then rebuilds the sorted node list;
  // numberMap receives each position's old number. False when a child allocation
  // failed (the tree is then left as far as it got, the list not rebuilt).
  bool RefineNeighborhoods(std::vector<std::int32_t>& numberMap);

  // True when the node or a descendant has a normal with a component that is not 0.
  static bool HasNormalsBelow(const OctNode& node, const NormalField& normalField);

  // Operator entries between two nodes' functions from the integral tables; with
  // childParent the first node is one depth finer than the second.
  static double LaplacianEntry(const std::vector<IntegralTable>& integrals, int depth, const int offsets1[3],
                               const int offsets2[3], bool childParent);
  static std::array<double, 3> DivergenceEntry(const std::vector<IntegralTable>& integrals, int depth,
                                               const int offsets1[3], const int offsets2[3], bool childParent,
                                               bool derivativeOnFirst);

  SortedNodeTable sNodes;
  int minDepth = 0;
  bool constrainValues = false;
  double scale = 1.0;
  std::array<double, 3> center{};
  SplineBasis fData;
  int threads = 1;
  OctNode tree;

 private:
  int boundaryType_ = 0;
};

}  // namespace quarra::poisson

#pragma once
// Closes one border loop with triangles: a minimum-weight triangulation by dynamic
// programming for loops of fewer than 200 vertices, and for longer loops a split into
// two smaller loops along a chord chosen on a coarse triangulation of a 100-vertex
// sample, recursively. A candidate's weight combines its size with the largest angle
// between its normal and its corners' normals, so the patch follows the surface. With
// a positive length the same object refines a triangulated patch: one pass splitting
// every interior patch edge longer than the length at its midpoint.
#include <cstdint>
#include <vector>

#include "engine/core/mesh/ConnectionLists.h"
#include "engine/finishing/holes/HolePatch.h"

namespace quarra {

// Links the triangles of a patch that share an edge (link k across the edge opposite
// corner k); loop edges keep -1.
void BuildAdjacency(HolePatch& patch);

class HoleTriangulator {
 public:
  // Weight modes: 0 area, 1 size times angle, 2 size times angle over its complement.
  static constexpr float kRepeatedTriangleWeight = 10000.0f;
  static constexpr std::size_t kDirectLimit = 200;  // longer loops are split first

  // vertexTriangles: per mesh vertex its triangles (may be null: no repeat test).
  HoleTriangulator(HolePatch* patch, const ConnectionLists* vertexTriangles)
      : patch_(patch), vertexTriangles_(vertexTriangles) {}

  void SetWeightMode(int mode) { mode_ = mode; }
  int WeightMode() const { return mode_; }

  // length > 0: `SplitLongEdges` (length). Otherwise a patch without triangles is
  // triangulated and linked; one that has triangles stays as it is.
  void Run(float length);

  // The weight of the triangle emitted as (c, b, a).
  float TriangleWeight(std::int32_t a, std::int32_t b, std::int32_t c) const;

  // Appends the triangulation of `loop` to the patch; false (nothing appended) when a
  // span has no usable apex.
  bool TriangulateMinimumWeight(const std::vector<std::int32_t>& loop);
  void TriangulateBySplitting(const std::vector<std::int32_t>& loop);
  void SplitLongEdges(float length);

 private:
  float& W(std::size_t e, std::size_t k) { return weights_[e * (e - 1) / 2 + k]; }
  std::int32_t& O(std::size_t e, std::size_t k) { return splits_[e * (e - 1) / 2 + k]; }
  bool TraceBack(std::size_t k, std::size_t e, const std::vector<std::int32_t>& loop,
                 std::vector<std::int32_t>& out);
  // Triangulates a sub-loop as a patch of its own on the same mesh and appends its triangles.
  void TriangulateSubLoop(const std::vector<std::int32_t>& loop);

  HolePatch* patch_;
  const ConnectionLists* vertexTriangles_;
  int mode_ = 2;
  std::vector<float> weights_;
  std::vector<std::int32_t> splits_;
};

}  // namespace quarra

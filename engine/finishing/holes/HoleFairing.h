#pragma once
// Improves a triangulated, linked patch by flipping interior edges where the flip
// gives better shaped triangles whose normals agree better with the vertex normals,
// and removes edges used twice in one direction. An edge flipped away is never
// flipped back during the life of the object.
#include <cstdint>
#include <map>
#include <utility>

#include "engine/finishing/holes/HolePatch.h"

namespace quarra {

class HoleFairing {
 public:
  using EdgeCounts = std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t>;

  explicit HoleFairing(HolePatch* patch) : patch_(patch) {}

  // Two flip passes over the patch triangles.
  void Run();

  // Whether (g, e, l) + (h, l, e) should become (g, e, h) + (h, l, g), by the current
  // edge counts.
  bool FlipImproves(std::int32_t g, std::int32_t e, std::int32_t h, std::int32_t l) const;
  // Mean agreement of the unit normal of (A, B, C) with the corners' normals plus
  // 2r/R (1 for an equilateral triangle); -10000 when not a number.
  float TriangleQuality(std::int32_t a, std::int32_t b, std::int32_t c) const;

  EdgeCounts& Counts() { return edgeCounts_; }

 private:
  void BuildLoopEdgeCounts();

  HolePatch* patch_;
  bool loopCountsBuilt_ = false;
  EdgeCounts loopEdgeCounts_;
  EdgeCounts edgeCounts_;
};

class HoleSmoother {
 public:
  HoleSmoother(HolePatch* patch, float step = 0.2f, float flatteningStep = 0.4f, std::int32_t iterations = 10)
      : patch_(patch), step_(step), flatteningStep_(flatteningStep), iterations_(iterations) {}

  // Moves the new vertices: a uniform Laplacian pull toward their neighbours plus a
  // pull that turns each about the opposite edge of its triangles toward the plane of
  // the neighbouring triangle. Mesh vertices never move; normals are not updated.
  void Run();

 private:
  HolePatch* patch_;
  float step_;
  float flatteningStep_;
  std::int32_t iterations_;
};

}  // namespace quarra

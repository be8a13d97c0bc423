#pragma once
// Closes the holes of a triangle mesh in place: finds the border loops that count as
// holes, builds a patch for each and merges the patches into the mesh with colours for
// the new vertices. The refined fill triangulates, refines to the density around the
// hole, flips and smooths (the refine path); the flat fill only triangulates the loop
// vertices (the live view, which then splits the patches into two meshes).
#include <cstdint>
#include <vector>

#include "engine/core/cloud/PolygonRegion3D.h"
#include "engine/core/mesh/Mesh.h"
#include "engine/finishing/holes/HolePatch.h"

namespace quarra {

class HoleFiller {
 public:
  // Patches of this many new vertices or more take the uniform colour.
  static constexpr std::int32_t kUniformColourVertices = 40;
  static constexpr int kRefinePasses = 10;

  explicit HoleFiller(Mesh* mesh) : mesh_(mesh) {}

  // Colour of new vertices where a uniform colour is used (0..1; white by default).
  void SetColour(float red, float green, float blue) { colour_[0] = red, colour_[1] = green, colour_[2] = blue; }

  // size < 0 (the refine path passes -0.15): target edge length max(2 × mean loop
  // edge, 2|size|). Stops between patches when a stop of the refine is requested
  // (the holes done so far are merged; true). False only when nothing can be
  // assembled, with the mesh unchanged apart from fresh normals.
  bool FillHolesRefined(float size, bool skipShapeFilter, const std::vector<PolygonRegion3D>* regions);
  // Triangulates every hole from its loop vertices alone (weight mode area).
  bool FillHolesFlat(bool skipShapeFilter, const std::vector<PolygonRegion3D>* regions);
  // After a flat fill: the patches of loops with at least `threshold` vertices into
  // `large` (painted in the filler's colour), the others into `small` (mesh colours).
  void SplitPatches(Mesh& large, Mesh& small, std::int32_t threshold);

  // The mesh with every patch merged; colours of new vertices from the list (3 per
  // new vertex, patch after patch) or, without one, the uniform colour.
  bool AssembleMesh(const std::vector<float>* colours);
  // Per new vertex of the patch: the mesh colours of the loop weighted by inverse
  // squared distance, each channel capped at 1.
  std::vector<float> InterpolatePatchColours(const HolePatch& patch) const;

  const std::vector<HolePatch>& Patches() const { return patches_; }

  // The refinement's target edge length for a patch: 2 × size, or for a negative size
  // the larger of twice the mean loop edge and 2|size|.
  static float TargetEdgeLength(const HolePatch& patch, float size);

 private:
  // Fresh normals, then the holes (one empty patch when there are none).
  class Start;

  Mesh* mesh_;
  float colour_[3] = {1.0f, 1.0f, 1.0f};
  std::vector<HolePatch> patches_;
};

}  // namespace quarra

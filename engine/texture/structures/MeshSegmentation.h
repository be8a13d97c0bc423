#pragma once
// Splits a catalog mesh into the structures the texture driver textures one by one.
// The mesh is cut along the shortest geodesic path across each narrow neck of its
// open boundary (two boundary points close through the surface but far apart along
// the boundary); the pieces left are the segments. For implant catalogs the scan
// bodies are cut out as pieces of their own and the mesh is regrouped so that no
// vertex is shared between segments. Lengths are in the units of the mesh positions.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/mesh/Mesh.h"
#include "engine/core/mesh/MeshPostProcessingPool.h"
#include "engine/finishing/holes/HoleBoundaryClean.h"
#include "engine/texture/driver/TextureStages.h"

namespace quarra {

class MeshSegmentation : public StructureSegmentation {
 public:
  // The label of a vertex that found no labelled neighbour to take its label from.
  static constexpr std::int32_t kNoNeighbourLabel = 10000;
  // Positions closer than this on the distance are the same vertex.
  static constexpr float kSamePosition = 0.001f;
  // A neck's boundary arc must stay below neck distance x this.
  static constexpr float kUpperArcFactor = 1000.0f;

  // `mesh` is not owned and must outlive the object; for implant catalogs Segment
  // replaces its content.
  MeshSegmentation(Mesh* mesh, float neckDistance, float neckArcFactor);
  ~MeshSegmentation() override;

  // Labels the vertices and sets the segment count.
  void Segment(bool implant);
  int SegmentCount() const override { return segmentCount_; }
  // The faces of segment i as a mesh of its own (non-manifold vertices removed) and
  // for each of its vertices the catalog vertex at its position that has label i
  // (0 when there is none). True when one of those catalog vertices is on a scan body.
  bool ExtractSegment(int i, std::vector<std::int32_t>& vertexMap, Mesh& segment) override;

  // Steps of Segment, in order; `work` is a copy of the mesh (same vertex order).
  // Neck candidates, then one shortest cut per neck region (uncut flags cleared on it).
  void FindCuts(Mesh& work);
  // Scan-body flags from the detector, smoothed, and a one-vertex ring of cut around them.
  void MarkScanBodies(Mesh& work);
  // The pieces left between the cuts, their labels on the catalog vertices, labels for
  // the cut vertices from their neighbours (never label 0), the segment count.
  void LabelPieces(Mesh& work);
  // Implant catalogs: the mesh rebuilt with its faces grouped by segment.
  void RegroupBySegment();

  // -1 unlabelled, kNoNeighbourLabel for a vertex without a labelled neighbour.
  const std::vector<std::int32_t>& VertexLabels() const { return vertexLabels_; }
  // The common label of the face's three vertices, -1 when they differ.
  std::int32_t FaceLabel(std::int32_t face);
  const std::vector<std::uint8_t>& ScanBodyFlags() const { return scanBody_; }
  const std::vector<std::uint8_t>& UncutFlags() const { return uncut_; }
  std::vector<std::uint8_t>& MutableUncutFlags() { return uncut_; }
  const std::vector<BoundaryCut>& NeckCandidates() const { return candidates_; }

 private:
  // Catalog vertex of each vertex of `other` at the same position (within
  // kSamePosition); -1 where there is none.
  std::vector<std::int32_t> MatchPositions(const Mesh& other);
  MeshPostProcessingPool& CatalogPool();
  void BuildFaceLabels();

  Mesh* mesh_;
  std::int32_t segmentCount_ = 0;
  std::vector<std::int32_t> vertexLabels_;
  std::vector<std::int32_t> faceLabels_;
  bool faceLabelsBuilt_ = false;
  float neckDistance_;
  float neckArcFactor_;
  std::vector<std::uint8_t> scanBody_;
  std::vector<std::uint8_t> uncut_;
  std::vector<BoundaryCut> candidates_;
  std::unique_ptr<MeshPostProcessingPool> pool_;  // on the catalog mesh, for its tables and vertex tree
};

}  // namespace quarra

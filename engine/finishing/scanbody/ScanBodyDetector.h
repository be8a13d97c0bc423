#pragma once
// Scan bodies on a final mesh: the detector turns a copy of the mesh so that its mean
// vertex normal points along +z (scan bodies then stand roughly upright), thins it into
// an oriented sample cloud of 0.28 cells, lets ScanBodyFinder search the samples and
// carries the samples' labels back to the mesh vertices. One thread uses a detector:
// construct, Detect, LabelMeshVertices. The caller's mesh is not changed.
#include <cstdint>
#include <memory>
#include <vector>

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include "engine/core/mesh/Mesh.h"
#include "engine/finishing/scanbody/ScanBodyFinder.h"

namespace quarra {

class ScanBodyDetector {
 public:
  explicit ScanBodyDetector(const Mesh& mesh);
  ~ScanBodyDetector();
  ScanBodyDetector(const ScanBodyDetector&) = delete;
  ScanBodyDetector& operator=(const ScanBodyDetector&) = delete;

  // Runs the search; true (also for a mesh without samples).
  bool Detect();
  // One entry per input vertex: 1 on a scan body, else 0. Detect must have run.
  void LabelMeshVertices(std::vector<std::int32_t>& out) const;

  // The mesh copy with its mean vertex normal turned onto +z and normals recomputed.
  static Mesh AlignMeanNormalToZ(const Mesh& mesh);
  // One sample per occupied cell of the aligned mesh's vertices.
  static ScanBodyFinder::SampleCloud::Ptr BuildSampleCloud(const Mesh& aligned, float cellSize);

  const Mesh& AlignedMesh() const { return aligned_; }
  const ScanBodyFinder::SampleCloud& Samples() const { return *samples_; }
  ScanBodyFinder& Finder() { return *finder_; }
  const std::vector<std::int32_t>& SampleLabels() const { return sampleLabels_; }

 private:
  Mesh aligned_;
  ScanBodyFinder::SampleCloud::Ptr samples_;
  std::unique_ptr<ScanBodyFinder> finder_;
  std::vector<std::int32_t> sampleLabels_;
};

}  // namespace quarra

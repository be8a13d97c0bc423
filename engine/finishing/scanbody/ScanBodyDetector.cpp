/*
 * Carries a search for scan bodies from a mesh to one flag per vertex. The constructor turns a
 * copy of the mesh, thins it to samples and gives them to a finder. Detect passes the finder its
 * bounds, runs its steps in their fixed order and fetches a label per sample. LabelMeshVertices
 * looks up the sample nearest to each vertex of the turned copy, so both sides of the lookup share
 * one coordinate frame.
 */
#include "engine/finishing/scanbody/ScanBodyDetector.h"

#include <algorithm>
#include <cmath>

#include <pcl/kdtree/kdtree_flann.h>

#include "engine/core/cloud/PtCloud.h"
#include "engine/core/geometry/Matrix4x4.h"
#include "engine/core/util/Log.h"

namespace quarra {
namespace {

// The finder's count limits go with this density: a flat sheet in a 7 x 7 window fills about 25 x
// 25 = 625 cells, well short of the 1500 samples a fit asks for.
constexpr float kSampleCell = 0.28f;
// Squared distance within which a vertex takes its nearest sample's label.
constexpr float kMaxLabelDistance2 = 0.5f;
// Must equal the label that the finder's two Mark steps write; labels 0 to 4 become 0 on the mesh.
constexpr std::int32_t kScanBodyLabel = 5;

}  // namespace

Mesh ScanBodyDetector::AlignMeanNormalToZ(const Mesh& mesh) {
  Mesh aligned(mesh);
  aligned.ComputeNormals();
  const std::int32_t n = aligned.GetVertexCount();
  const float* normals = aligned.GetNormals();
  if (n <= 0 || !normals) return aligned;
  double sum[3] = {0, 0, 0};
  for (std::int32_t i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) sum[k] += normals[3 * i + k];
  const float m[3] = {static_cast<float>(sum[0] / n), static_cast<float>(sum[1] / n), static_cast<float>(sum[2] / n)};
  const float length = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
  // Negated so that a mean that is not a number also leaves here, before the division by length.
  if (!(length > 0.0f)) {
    QLOG_WARN("ScanBodyDetector: the vertex normals cancel out; the mesh is searched as it lies");
    return aligned;
  }
  const float angle = std::acos(std::clamp(m[2] / length, -1.0f, 1.0f)) * 180.0f / 3.1415926f;
  // The cross product of the mean normal with +z, so a right-handed turn by angle brings the mean
  // upright: (1, 0, 0) gives 90 degrees about (0, -1, 0).
  float axis[3] = {m[1], -m[0], 0.0f};
  // A mean normal along ±z leaves no axis: any axis in the x-y plane turns -z onto +z,
  // and at +z the angle is 0.
  if (std::sqrt(axis[0] * axis[0] + axis[1] * axis[1]) < 1e-6f) {
    axis[0] = 1.0f;
    axis[1] = 0.0f;
  }
  Matrix4x4 rotation = Matrix4x4::Identity();
  rotation.Rotate(angle, axis);
  aligned.Transform(rotation);
  return aligned;
}

ScanBodyFinder::SampleCloud::Ptr ScanBodyDetector::BuildSampleCloud(const Mesh& aligned, float cellSize) {
  ScanBodyFinder::SampleCloud::Ptr samples(new ScanBodyFinder::SampleCloud);
  const std::int32_t n = aligned.GetVertexCount();
  const float* v = aligned.GetVertices();
  const float* normals = aligned.GetNormals();
  if (n > 0 && v && normals) {
    PtCloudParameters parameters;
    parameters.pointSpacing = cellSize;
    parameters.slot2 = 5;
    PtCloud cloud(parameters);
    for (std::int32_t i = 0; i < n; ++i) {
      const float* p = v + 3 * i;
      const float* q = normals + 3 * i;
      cloud.Insert(Point(p[0], p[1], p[2], q[0], q[1], q[2], 255, 255, 255, 1.0f, -1));
    }
    for (const Point* point : cloud.GetPoints()) {
      if (!point) continue;
      pcl::PointNormal sample;
      sample.x = point->x;
      sample.y = point->y;
      sample.z = point->z;
      sample.data[3] = 1.0f;
      sample.normal_x = point->nx;
      sample.normal_y = point->ny;
      sample.normal_z = point->nz;
      sample.curvature = 0.0f;
      samples->push_back(sample);
    }
  }
  samples->width = static_cast<std::uint32_t>(samples->size());
  samples->height = 1;
  return samples;
}

// Each member is built from the one before, so their declaration order in the class matters. The
// finder gets the same cloud, which keeps label i on sample i.
ScanBodyDetector::ScanBodyDetector(const Mesh& mesh)
    : aligned_(AlignMeanNormalToZ(mesh)),
      samples_(BuildSampleCloud(aligned_, kSampleCell)),
      finder_(std::make_unique<ScanBodyFinder>(samples_)) {}

ScanBodyDetector::~ScanBodyDetector() = default;

bool ScanBodyDetector::Detect() {
  float xMax = -100, xMin = 100, yMax = -100, yMin = 100, zMax = -100, zMin = 100;
  for (const pcl::PointNormal& p : samples_->points) {
    xMax = std::max(xMax, p.x);
    xMin = std::min(xMin, p.x);
    yMax = std::max(yMax, p.y);
    yMin = std::min(yMin, p.y);
    zMax = std::max(zMax, p.z);
    zMin = std::min(zMin, p.z);
  }
  finder_->SetBounds(xMax, xMin, yMax, yMin, zMax, zMin);
  // Without samples there is nothing to search (and no tree to build).
  if (!samples_->empty()) {
    finder_->ClassifyPoints(70, 2, 160, 5, 160, 4);
    finder_->FitCylindersOnGrid(7, 7);
    finder_->SelectScanBodies();
    finder_->MarkCylinderScanBodies();
    finder_->MarkSharpScanBodies();
  }
  finder_->GetLabels(sampleLabels_);
  return true;
}

void ScanBodyDetector::LabelMeshVertices(std::vector<std::int32_t>& out) const {
  const std::int32_t n = aligned_.GetVertexCount();
  out.assign(static_cast<std::size_t>(std::max(n, 0)), 0);
  // Labels of another length mean that Detect has not filled them; all vertices then keep 0.
  if (samples_->empty() || sampleLabels_.size() != samples_->size()) return;
  pcl::KdTreeFLANN<pcl::PointNormal> tree(true);
  tree.setInputCloud(samples_);
  pcl::Indices nearest(1);
  std::vector<float> distance(1);
  const float* v = aligned_.GetVertices();
  for (std::int32_t i = 0; i < n; ++i) {
    pcl::PointNormal query;
    query.x = v[3 * i];
    query.y = v[3 * i + 1];
    query.z = v[3 * i + 2];
    // PCL asserts on a query that is not finite; such a vertex keeps 0.
    if (!std::isfinite(query.x) || !std::isfinite(query.y) || !std::isfinite(query.z)) continue;
    if (tree.nearestKSearch(query, 1, nearest, distance) < 1) continue;
    // PCL returns squared distances, so 0.5 is a reach of about 0.71, or two and a half cells.
    out[i] = distance[0] < kMaxLabelDistance2 && sampleLabels_[nearest[0]] == kScanBodyLabel;
  }
}

}  // namespace quarra

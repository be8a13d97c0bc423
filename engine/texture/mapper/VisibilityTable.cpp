/*
 * Works in two stages. The first sorts the clouds of the views that were not rejected into voxels
 * and lets the greedy cover pick the views to keep. The second projects the mesh into each kept
 * view and stores, for each face seen at an accepted angle, a weighted candidate with its pixel
 * corners. The second stage filters by the selection of the first, and also needs the calibration
 * and image sizes to be set beforehand.
 */
#include "engine/texture/mapper/VisibilityTable.h"

#include <algorithm>
#include <set>

#include "engine/core/util/Log.h"
#include "engine/texture/mapper/MeshTextureProcessInnerCore.h"
#include "engine/texture/mapper/ProjectMeshToView.h"

namespace quarra {
namespace {

// Chains the camera's pose in its group onto the group's pose in the mesh frame, which takes
// camera coordinates to the mesh frame. SetupVisibilityTable inverts the result to go the other
// way.
Matrix4x4 ViewPose(const TextureViewGroup& group, const TextureViewRecord& record) {
  Matrix4x4 pose = group.pose;
  pose.Multiply(record.pose);
  return pose;
}

}  // namespace

bool MeshTextureProcessInnerCore::SelectViewsByCoverage(const TextureViews& views) {
  // Coverage needs every record's cloud; without one all views stay selected and the
  // structure is not textured.
  bool everyCloud = true;
  for (const auto& [groupId, records] : views.images)
    for (const TextureViewRecord& record : records)
      if (!rejectedViews_.count(record.viewId) && !record.cloud) everyCloud = false;
  if (!everyCloud) {
    QLOG_WARN("a view image has no point cloud: view coverage cannot be computed");
    selectedViews_.clear();
    for (const auto& [groupId, records] : views.images)
      for (const TextureViewRecord& record : records)
        if (!rejectedViews_.count(record.viewId)) selectedViews_.push_back(record.viewId);
    return false;
  }

  // A set per voxel, so a view counts once there however many of its points fall inside.
  std::map<std::int64_t, std::set<std::int32_t>> voxels;
  for (const auto& [groupId, records] : views.images) {
    const TextureViewGroup* group = views.Find(groupId);
    if (!group) continue;
    for (const TextureViewRecord& record : records) {
      if (rejectedViews_.count(record.viewId)) continue;
      const Matrix4x4 pose = ViewPose(*group, record);
      // The cloud is not null here: the check above has returned unless each record that is not
      // rejected has one.
      for (const Point* p : record.cloud->GetPoints()) {
        if (!p) continue;
        float q[3];
        pose.TransformPoint(p->x, p->y, p->z, q);
        voxels[VoxelKey(q[0], q[1], q[2])].insert(record.viewId);
      }
    }
  }

  std::map<std::int32_t, std::vector<std::int32_t>> coverage;
  std::int32_t number = 0;
  // Numbers the voxels from 0 in key order, the dense indices the greedy cover expects. Voxels
  // seen by views {4, 7} and {7} give coverage[4] = {0} and coverage[7] = {0, 1}.
  for (const auto& [key, viewsOfVoxel] : voxels) {
    for (const std::int32_t view : viewsOfVoxel) coverage[view].push_back(number);
    ++number;
  }
  std::map<std::int32_t, float> qualities;
  views.GetViewQualities(qualities);
  // With a minimum gain of 3, a view must add at least 4 new voxels to be chosen. An empty
  // selection still returns true.
  return SelectViewsGreedy(number, coverage, qualities, 3, selectedViews_, stop_);
}

bool MeshTextureProcessInnerCore::SetupVisibilityTable(const TextureViews& views, const Mesh& mesh) {
  if (!SelectViewsByCoverage(views) || StopRequested()) return false;
  if (!calibration_) return false;

  Mesh viewFrame(mesh);
  const std::int32_t vertexCount = mesh.GetVertexCount();
  const std::int32_t faceCount = mesh.GetFaceCount();
  // One slot per face, in mesh order; a face that no view accepts keeps an empty list.
  faceCandidates_.assign(static_cast<std::size_t>(faceCount > 0 ? faceCount : 0), {});
  const std::size_t n = static_cast<std::size_t>(vertexCount > 0 ? vertexCount : 0);
  std::vector<std::uint8_t> flags(n, 0);
  std::vector<float> weights(n, 0.0f);
  std::vector<std::int32_t> columns(n, 0), rows(n, 0);
  const std::set<std::int32_t> selected(selectedViews_.begin(), selectedViews_.end());
  const std::int32_t* f = mesh.GetFaces();

  for (const auto& [groupId, records] : views.images) {
    if (StopRequested()) return false;
    const TextureViewGroup* group = views.Find(groupId);
    if (!group || group->pointCount <= 0) continue;
    for (const TextureViewRecord& record : records) {
      // A stop here leaves the tables filled only for the views already done.
      if (StopRequested()) return false;
      const std::int32_t id = record.viewId;
      // Views whose image size was refused have no model to project with.
      const auto width = imageWidths_.find(id);
      if (!selected.count(id) || width == imageWidths_.end()) continue;
      const std::int32_t height = imageHeights_[id];

      Matrix4x4 transform = ViewPose(*group, record);
      // From here on the transform takes mesh coordinates into the camera frame.
      transform.Invert();
      // The calibration object is shared by all views, so its resolution is set again before each
      // projection.
      calibration_->SelectResolution(width->second, height);
      ProjectMeshToView(mesh, viewFrame, flags, *calibration_, transform, record.cloud, width->second, height,
                        weights, columns, rows);

      const float* p = viewFrame.GetVertices();
      for (std::int32_t t = 0; t < faceCount; ++t) {
        const std::int32_t* c = f + 3 * static_cast<std::size_t>(t);
        if (c[0] < 0 || c[1] < 0 || c[2] < 0 || c[0] >= vertexCount || c[1] >= vertexCount || c[2] >= vertexCount)
          continue;
        // A face needs all three corners flagged; one seen in part gives no candidate.
        if (!flags[c[0]] || !flags[c[1]] || !flags[c[2]]) continue;
        const float* p0 = p + 3 * static_cast<std::size_t>(c[0]);
        const float* p1 = p + 3 * static_cast<std::size_t>(c[1]);
        const float* p2 = p + 3 * static_cast<std::size_t>(c[2]);
        const double e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const double e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        // The normal is the cross product of two edges in the view frame, so its direction, and
        // with it the angle to the z axis, depends on the corner order.
        const double nx = e1[1] * e2[2] - e1[2] * e2[1];
        const double ny = e1[2] * e2[0] - e1[0] * e2[2];
        const double nz = e1[0] * e2[1] - e1[1] * e2[0];
        const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
        // A face without area has no normal and would divide by zero below.
        if (length == 0.0) continue;
        const double cosine = std::clamp(nz / length, -1.0, 1.0);
        const double angle = std::acos(cosine) * 180.0 / 3.141592;
        // Written as a negated range so that a NaN angle is dropped as well.
        if (!(angle >= kMinViewAngle && angle <= kMaxViewAngle)) continue;
        const float lowest = std::min({weights[c[0]], weights[c[1]], weights[c[2]]});
        FaceCandidate candidate;
        candidate.view = id;
        // The angle factor peaks at 1 degree and falls by 1/84 per degree. At 43 degrees it is 1 -
        // 42/84 = 0.5; with a lowest corner weight of 0.8 and quality 0.5 the candidate weighs
        // 0.2.
        candidate.weight = static_cast<float>(1.0 - std::fabs(angle - 1.0) / 84.0) * lowest * record.quality;
        candidate.x0 = columns[c[0]];
        candidate.x1 = columns[c[1]];
        candidate.x2 = columns[c[2]];
        candidate.y0 = rows[c[0]];
        candidate.y1 = rows[c[1]];
        candidate.y2 = rows[c[2]];
        // Each accepted pair is stored both by face and by view, so the two tables must be changed
        // together.
        faceCandidates_[static_cast<std::size_t>(t)].push_back(candidate);
        viewFaces_[id].push_back(t);
      }
    }
  }
  return true;
}

}  // namespace quarra

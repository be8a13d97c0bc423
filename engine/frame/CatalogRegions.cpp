/*
 * Sorts the points of views against polygon regions, testing each point after a pose has been
 * applied to it. DropRegionPoints removes the points inside from one cloud, while
 * CollectRegionPoints copies the points outside from many views into one list. FillRegionView
 * turns such a list into the content of a view; the collected points already carry their pose, so
 * it adds them with the identity.
 */
#include "engine/frame/CatalogRegions.h"

#include "engine/registration/views/SingleView.h"
#include "engine/registration/views/ViewIndex.h"

namespace quarra {

bool RegionListHolds(const std::vector<PolygonRegion3D>& regions, const Point& point, const Matrix4x4& pose) {
  float moved[3];
  pose.TransformPoint(point.x, point.y, point.z, moved);
  return InPolygonRegions(regions, moved);
}

void DropRegionPoints(PtCloud& cloud, const Matrix4x4& pose, const std::vector<PolygonRegion3D>& regions) {
  std::vector<Point*> held;
  held.reserve(4096);
  const std::vector<Point*>& points = cloud.GetPoints();
  // Hits are gathered before any removal, so that the cloud's list does not change while it is
  // walked.
  for (Point* p : points)
    if (RegionListHolds(regions, *p, pose)) held.push_back(p);
  if (held.empty()) return;
  if (held.size() == points.size()) {
    cloud.Clear();
    return;
  }
  for (Point* p : held) cloud.Remove(p);
}

void CollectRegionPoints(const ViewMap& views, const std::vector<PolygonRegion3D>& regions,
                         std::vector<Point>& collected, std::map<std::int32_t, std::int32_t>& counts) {
  for (const auto& [index, view] : views) {
    if (!view) continue;
    const Matrix4x4 pose = *view->GetPose();
    // Taken before the loop: the list is rebuilt inside a process-wide critical section.
    const std::vector<Point*>& points = view->GetPointCloud()->GetPoints();
    const long long n = static_cast<long long>(points.size());
    std::int32_t count = 0;
#pragma omp parallel for schedule(dynamic, 8) reduction(+ : count)
    for (long long i = 0; i < n; ++i) {
      const Point& source = *points[static_cast<std::size_t>(i)];
      Point moved = source;
      float position[3], normal[3];
      pose.TransformPoint(source.x, source.y, source.z, position);
      pose.TransformDirection(source.nx, source.ny, source.nz, normal);
      moved.x = position[0], moved.y = position[1], moved.z = position[2];
      moved.nx = normal[0], moved.ny = normal[1], moved.nz = normal[2];
      moved.index = -1;
      if (InPolygonRegions(regions, position)) continue;
      // The list is shared by the threads, so push_back needs the lock, and the order of the
      // collected points can vary between runs. The count needs no lock, being a reduction.
      InViewIndexLock([&] { collected.push_back(moved); });
      ++count;
    }
    // A view whose points all lie in the regions gets no entry, and its pose lock is left as it
    // was.
    if (count > 0) {
      counts[index] = count;
      view->SetPoseLocked(true);
    }
  }
}

void FillRegionView(SingleView& view, const std::vector<Point>& collected, const PtCloudParameters& pointParameters,
                    const FeatureCloudParameters& featureParameters) {
  PtCloud cloud(pointParameters);
  for (const Point& p : collected) cloud.Insert(p);
  FeatureCloud features(featureParameters);
  // Taken from the cloud rather than from collected, so the features are built on the points the
  // cloud holds.
  for (const Point* p : cloud.GetPoints()) features.Insert(*p);
  features.ComputeFeatures();
  features.BuildIndex();
  view.AddFrame(cloud, Matrix4x4(), &features);
  view.UpdateFeatureIndex();
}

}  // namespace quarra

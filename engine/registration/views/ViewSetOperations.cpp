/*
 * Works on a catalog's whole view map: exports points in catalog coordinates, ranks nearby camera
 * images, drains point changes view by view, and carries poses to and from an optimisation.
 * MakeViewTable gives the optimiser its input, and ApplyViewPoses writes the result back, keeping
 * the view cloud in step with the poses. Empty map slots are tolerated throughout.
 */
#include "engine/registration/views/ViewSetOperations.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <tuple>

#include "engine/registration/views/PointTransform.h"

namespace quarra {

void ExportPointArrays(const ViewMap& views, std::int32_t pointCount, std::vector<float>& points,
                       std::vector<std::uint8_t>& colours, std::vector<float>& weights, const ExportSkip& skip) {
  points.clear();
  colours.clear();
  weights.clear();
  // Only a reserve hint: a wrong count costs memory or reallocations, and a negative one counts as
  // 0.
  const auto n = static_cast<std::size_t>(std::max(pointCount, 0));
  points.reserve(6 * n);
  colours.reserve(3 * n);
  weights.reserve(n);
  for (const auto& [index, view] : views) {
    if (!view) continue;
    const Matrix4x4 pose = *view->GetPose();
    for (const Point* p : view->GetPointCloud()->GetPoints()) {
      if (p->weight == 0.0f || !std::isfinite(p->nx)) continue;
      Point q = *p;
      TransformPoint(q, pose);
      if (skip && skip(index, q)) continue;
      // The three arrays grow together, so point i starts at points[6 * i] and colours[3 * i] and
      // has weights[i].
      points.insert(points.end(), {q.x, q.y, q.z, q.nx, q.ny, q.nz});
      colours.insert(colours.end(), {q.red, q.green, q.blue});
      weights.push_back(q.weight);
    }
  }
}

std::int32_t GetNeighborImages(const ViewMap& views, const ViewImages& images, const Matrix4x4& pose, float u,
                               float v, std::int32_t maxCount, ImageNameSlot* names) {
  struct Candidate {
    float score;
    std::int32_t id;
    float z;
  };
  std::vector<Candidate> candidates;
  float zmax = -1000000.0f;
  for (const auto& [index, entries] : images.Entries()) {
    const auto found = views.find(index);
    if (found == views.end() || !found->second || found->second->GetPointCloud()->GetPointCount() == 0) continue;
    for (const ViewImageEntry& e : entries) {
      Matrix4x4 m = pose;
      m.Multiply(*found->second->GetPose());
      m.Multiply(e.pose);
      const float facing = m[10];
      // Written as a negated comparison so that a NaN is rejected as well; the distance test below
      // does the same.
      if (!(facing >= 0.6f)) continue;
      const float dx = m[3] - u, dy = m[7] - v;
      const float d = dx * dx + dy * dy;
      if (!(d <= 50.0f)) continue;
      // Lower is better: distance^2 25 with facing 0.8 scores 5 and loses to distance^2 10 with
      // facing 0.6, which scores 4.
      candidates.push_back({d * (1.0f - facing), e.imageId, m[11]});
      zmax = std::max(zmax, m[11]);
    }
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return std::tie(a.score, a.id) < std::tie(b.score, b.id);
  });
  std::int32_t written = 0;
  for (const Candidate& c : candidates) {
    if (written >= maxCount) break;
    // The depth test has to wait for this second loop, since zmax is known only after all
    // candidates were gathered. Images rejected by angle or distance do not influence it.
    if (!(std::fabs(c.z - zmax) <= 20.0f)) continue;
    const std::string path = images.ImagePath(c.id);
    // A name that does not fit its slot with the terminating zero is left out.
    if (path.size() >= sizeof(ImageNameSlot)) continue;
    std::memcpy(names[written].data(), path.c_str(), path.size() + 1);
    ++written;
  }
  return written;
}

bool PopViewChange(ViewMap& views, std::int32_t& cursor, ViewPointChange& out) {
  if (views.empty()) return false;
  auto start = views.find(cursor);
  if (start == views.end()) start = views.begin();
  auto it = start;
  do {
    // Left on the view that gave a change, so the next call drains that view further before moving
    // on. With views 1, 4 and 7 and the cursor at 4, the order is 4, 7, 1.
    cursor = it->first;
    if (it->second && it->second->PopChange(out)) {
      out.viewId = cursor;
      return true;
    }
    if (++it == views.end()) it = views.begin();
  } while (it != start);
  return false;
}

ViewTable MakeViewTable(const ViewMap& views) {
  ViewTable table;
  for (const auto& [index, view] : views)
    if (view) table[index] = {view->IsPoseLocked(), view->FrameCount(), *view->GetPose()};
  return table;
}

bool ApplyViewPoses(ViewMap& views, ViewCloud& viewCloud, const ViewPoseMap& poses,
                    std::map<std::int32_t, float>& motions, float threshold) {
  if (poses.empty() || views.empty()) return false;
  SingleView* anchor = nullptr;
  std::int32_t anchorIndex = -1;
  for (const auto& [index, view] : views)
    if (view && view->IsPoseLocked() && poses.count(index)) {
      anchor = view.get();
      anchorIndex = index;
      break;
    }
  // No locked view has an optimised pose, so the first existing view serves, locked or not.
  for (auto it = views.begin(); !anchor && it != views.end(); ++it)
    if (it->second) {
      anchor = it->second.get();
      anchorIndex = it->first;
    }
  if (!anchor) return false;
  Matrix4x4 rebase;  // identity when the anchor has no optimised pose
  if (const auto a = poses.find(anchorIndex); a != poses.end()) {
    Matrix4x4 inverse = a->second;
    inverse.Invert();
    // In translations along one axis: an anchor now at 10 with optimised pose 2 gives a rebase of
    // +8, so a view optimised to 5 is placed at 13.
    rebase = *anchor->GetPose();
    rebase.Multiply(inverse);
  }
  for (auto& [index, view] : views) {
    if (!view || view->IsPoseLocked()) continue;
    const auto entry = poses.find(index);
    if (entry == poses.end()) continue;
    Matrix4x4 p = rebase;
    p.Multiply(entry->second);
    const Matrix4x4 current = *view->GetPose();
    // The view cloud needs both the old and the new pose, so the current one is copied before
    // SetPose replaces it.
    viewCloud.MoveView(index, current, p);
    // The motion is measured in the view's own coordinates, inverse(current) x new, so a view that
    // stays put yields the identity.
    Matrix4x4 move = current;
    move.Invert();
    move.Multiply(p);
    const float motion = move.MotionMagnitude(5.0f, 0.2f);
    view->SetPose(p);
    motions[index] = motion;
    if (motion > threshold) view->RequestFullResend();
  }
  return true;
}

}  // namespace quarra

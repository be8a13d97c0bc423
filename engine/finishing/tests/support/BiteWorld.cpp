/*
 * Keeps bite catalogs in maps and answers the registration code from them. Reads of an unknown id
 * give an identity pose, an empty list or null, and writes to one are dropped. RegisterCatalog
 * computes nothing: it logs the call and replays a prepared result. BiteWorldScene fills such a
 * world from one pair of surfaces, moving each point by inverse poses into view coordinates, so
 * that the stored poses, links and registrations agree with each other exactly up to rounding.
 */
#include "engine/finishing/tests/support/BiteWorld.h"

#include <algorithm>
#include <cmath>

#include "engine/finishing/tests/support/BiteScene.h"
#include "engine/refine/RefineRunState.h"

namespace quarra::testing {
namespace {

// The new point is built from position and normal alone, so the colour is copied by hand; without
// that the ivory set on the upper jaw would not reach the views.
Point Moved(const Matrix4x4& m, const Point& p) {
  float q[3], n[3];
  m.TransformPoint(p.x, p.y, p.z, q);
  m.TransformDirection(p.nx, p.ny, p.nz, n);
  Point out(q[0], q[1], q[2], n[0], n[1], n[2]);
  out.red = p.red, out.green = p.green, out.blue = p.blue;
  return out;
}

}  // namespace

Matrix4x4 BiteWorld::GetPose(int id) const {
  const auto it = catalogs.find(id);
  return it == catalogs.end() ? Matrix4x4() : it->second.pose;
}

void BiteWorld::SetPose(int id, const Matrix4x4& pose) {
  // The check comes first because operator[] would create a catalog for an unknown id.
  if (Exists(id)) catalogs[id].pose = pose;
}

std::vector<BitePoint> BiteWorld::GetContactPoints(int id) const {
  const auto it = catalogs.find(id);
  return it == catalogs.end() ? std::vector<BitePoint>{} : it->second.contacts;
}

void BiteWorld::SetContactPoints(int id, const std::vector<BitePoint>& points) {
  if (Exists(id)) catalogs[id].contacts = points;
}

std::vector<BiteViewInfo> BiteWorld::Views(int id) const {
  std::vector<BiteViewInfo> out;
  const auto it = catalogs.find(id);
  if (it == catalogs.end()) return out;
  for (const auto& [index, v] : it->second.views) out.push_back({index, v.pose, !v.points.empty(), v.record, v.score});
  return out;
}

std::vector<BiteViewLink> BiteWorld::Links(int biteId, int jawId) const {
  const auto it = links.find({biteId, jawId});
  return it == links.end() ? std::vector<BiteViewLink>{} : it->second;
}

void BiteWorld::InsertViewPoints(int id, std::int32_t view, bool withPose, PtCloud& target) const {
  const auto it = catalogs.find(id);
  if (it == catalogs.end()) return;
  for (const auto& [index, v] : it->second.views) {
    if (view != kAllViews && view != index) continue;
    Matrix4x4 m = withPose ? it->second.pose : Matrix4x4();
    // Catalog pose times view pose: a point goes from view to catalog coordinates, then to the
    // common frame. Without the catalog pose it stops at catalog coordinates.
    m.Multiply(v.pose);
    for (const Point& p : v.points) target.Insert(Moved(m, p));
  }
}

bool BiteWorld::RegisterCatalog(int sourceId, int targetId, std::int32_t maxViews, BiteRegistration& out) {
  // Logged before the lookup, so failed requests count towards the stop limit too.
  registerCalls.emplace_back(sourceId, maxViews);
  out = BiteRegistration{};
  const auto it = registrations.find({sourceId, targetId});
  const bool found = it != registrations.end() && Exists(sourceId) && Exists(targetId);
  if (found) out = it->second;
  // With a limit of 2, the second call and each later one request a stop, yet still deliver their
  // result. A negative limit turns this off.
  if (stopAfterRegistrations >= 0 && static_cast<int>(registerCalls.size()) >= stopAfterRegistrations)
    SetRefineRunState(kRefineRunStopRequested);
  // A stored registration with count 0 is still copied to `out` but reported as a failure.
  return found && out.count > 0;
}

// The entry lives in the catalog and is rebuilt on each call, so a pointer handed out earlier sees
// the new contents as well. The points are copied in view coordinates, without the view's pose.
const BiteCatalog* BiteWorld::EntryCatalog(int id) {
  const auto it = catalogs.find(id);
  if (it == catalogs.end()) return nullptr;
  PlainBiteCatalog& entry = it->second.entry;
  entry.pose = it->second.pose;
  entry.points.clear();
  for (const auto& [index, v] : it->second.views)
    for (const Point& p : v.points) entry.points.push_back({p.x, p.y, p.z});
  return &entry;
}

BiteWorldScene::BiteWorldScene(int bites) : truth(Motion(4.0f, {1.0f, 2.0f, 0.5f}, {0.8f, -0.5f, 1.2f})) {
  const int side = 60;
  const float extent = 0.1f * side, middle = extent / 2.0f;
  auto lowerZ = [](float x, float y) { return 0.1f * std::cos(1.1f * x) * std::sin(0.8f * y); };
  auto upperZ = [&](float x, float y) {
    const float u = (x - middle) / middle, v = (y - middle) / middle;
    return lowerZ(x, y) + 0.02f + 0.05f * (u * u + v * v);
  };
  const Matrix4x4 toLower = Inverse(truth);
  // Jaw views by thirds of x, each under a pose of its own.
  const float band = extent / 3.0f;
  // Columns 0 to 19 give 0, 20 to 39 give 1 and the rest 2; the clamp keeps the index inside the
  // three groups.
  auto third = [&](float x) { return std::min(2, static_cast<int>(x / band)); };
  // These references stay valid while the bites are added below, since inserting into a std::map
  // does not move its elements.
  WorldCatalog& upper = world.catalogs[1];
  WorldCatalog& lower = world.catalogs[0];
  std::vector<Matrix4x4> viewPoses;
  for (int v = 0; v < 3; ++v) viewPoses.push_back(Motion(5.0f * v, {0.0f, 0.0f, 1.0f}, {0.3f * v, 0.1f, 0.0f}));
  for (int v = 0; v < 3; ++v) {
    upper.views[10 + v].pose = viewPoses[static_cast<std::size_t>(v)];
    lower.views[20 + v].pose = viewPoses[static_cast<std::size_t>(v)];
  }
  std::vector<std::vector<Point>> upperThird(3), lowerThird(3);  // in jaw coordinates
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j) {
      const float x = 0.1f * i, y = 0.1f * j;
      Point u(x, y, upperZ(x, y), 0.0f, 0.0f, -1.0f);
      u.red = 240, u.green = 235, u.blue = 220;  // ivory
      // The surfaces meet in the upper jaw's frame; inverse(truth) takes the lower point into the
      // lower jaw's own coordinates.
      const Point l = Moved(toLower, Point(x, y, lowerZ(x, y), 0.0f, 0.0f, 1.0f));
      upperThird[static_cast<std::size_t>(third(x))].push_back(u);
      lowerThird[static_cast<std::size_t>(third(x))].push_back(l);
    }
  for (int v = 0; v < 3; ++v) {
    // Stored points are inverse(view pose) · p, so applying the view pose gives p back.
    const Matrix4x4 inverseView = Inverse(viewPoses[static_cast<std::size_t>(v)]);
    for (const Point& p : upperThird[static_cast<std::size_t>(v)]) upper.views[10 + v].points.push_back(Moved(inverseView, p));
    for (const Point& p : lowerThird[static_cast<std::size_t>(v)]) lower.views[20 + v].points.push_back(Moved(inverseView, p));
  }
  // The lower jaw starts away from the truth: its catalog pose is the identity.
  for (int k = 0; k < bites; ++k) {
    // k also indexes the three thirds and view poses, so `bites` must not exceed 3.
    const int id = 101 + k;
    a.push_back(Motion(10.0f + 7.0f * k, {0.2f, 1.0f, 0.3f}, {1.0f * k, -2.0f, 0.5f}));
    const Matrix4x4 toBite = Inverse(a.back());
    const Matrix4x4 b = Product(toLower, a.back());
    WorldCatalog& bite = world.catalogs[id];
    WorldView& view = bite.views[30 + k];
    view.score = 1.0f;
    for (const Point& p : upperThird[static_cast<std::size_t>(k)]) view.points.push_back(Moved(toBite, p));
    const Matrix4x4 lowerToBite = Inverse(b);
    for (const Point& p : lowerThird[static_cast<std::size_t>(k)]) view.points.push_back(Moved(lowerToBite, p));
    // Each third has 20 columns of 60 points, so the count is 1200.
    const std::int32_t count = static_cast<std::int32_t>(upperThird[static_cast<std::size_t>(k)].size());
    world.registrations[{id, 1}] = {a.back(), 0.01f, count};
    world.registrations[{id, 0}] = {b, 0.01f, count};
    const Matrix4x4 inverseView = Inverse(viewPoses[static_cast<std::size_t>(k)]);
    // The bite view keeps the default pose, so its coordinates are the bite catalog's. The link
    // therefore goes from bite to jaw by a[k], then into the jaw view by the inverse of that
    // view's pose.
    world.links[{id, 1}].push_back({30 + k, 10 + k, Product(inverseView, a.back()), 0.01f * count, count});
    world.links[{id, 0}].push_back({30 + k, 20 + k, Product(inverseView, b), 0.01f * count, count});
  }
}

}  // namespace quarra::testing

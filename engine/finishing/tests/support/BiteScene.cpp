/*
 * Samples two analytic surfaces on a square grid and turns them into the clouds, catalog poses and
 * entries of a jaw pair with three bites. The samples stay in the common frame, and Place moves
 * them into a cloud by the relation that cloud should show: identity, `start` or `truth`. The
 * entries point at the scene's own catalogs and clouds, so a scene must stay where it was
 * constructed.
 */
#include "engine/finishing/tests/support/BiteScene.h"

#include <cmath>

namespace quarra::testing {

Matrix4x4 Motion(float degrees, std::array<float, 3> axis, std::array<float, 3> shift) {
  Matrix4x4 m;
  m.Rotate(degrees, axis[0], axis[1], axis[2]);
  // Written after the turn, so the rotation does not act on the shift: p goes to R·p + shift.
  m[3] = shift[0], m[7] = shift[1], m[11] = shift[2];
  return m;
}

namespace {

void Place(PtCloud& cloud, const std::vector<Point>& points, const Matrix4x4& m) {
  for (const Point& p : points) {
    float q[3], n[3];
    m.TransformPoint(p.x, p.y, p.z, q);
    m.TransformDirection(p.nx, p.ny, p.nz, n);
    cloud.Insert(Point(q[0], q[1], q[2], n[0], n[1], n[2]));
  }
}

std::unique_ptr<PtCloud> NewCloud() { return std::make_unique<PtCloud>(PtCloudParameters{0.05f, 5}); }

}  // namespace

BiteScene::BiteScene(const Matrix4x4& start, int side)
    : truth(Motion(4.0f, {1.0f, 2.0f, 0.5f}, {0.08f, -0.05f, 0.12f})) {
  // For side 60 the extent is 6 and the middle 3, while the last column lies at 5.9.
  const float extent = 0.1f * static_cast<float>(side), middle = extent / 2.0f;
  auto lowerZ = [](float x, float y) { return 0.1f * std::cos(1.1f * x) * std::sin(0.8f * y); };
  auto upperZ = [&](float x, float y) {
    const float u = (x - middle) / middle, v = (y - middle) / middle;
    return lowerZ(x, y) + 0.02f + 0.05f * (u * u + v * v);
  };
  std::vector<Point> upperLocal, lowerLocal;
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j) {
      const float x = 0.1f * static_cast<float>(i), y = 0.1f * static_cast<float>(j);
      upperLocal.push_back(Point(x, y, upperZ(x, y), 0.0f, 0.0f, -1.0f));
      lowerLocal.push_back(Point(x, y, lowerZ(x, y), 0.0f, 0.0f, 1.0f));
    }
  lowerCatalog.pose = start;
  upperCloud = NewCloud();
  lowerCloud = NewCloud();
  Place(*upperCloud, upperLocal, Matrix4x4());
  Place(*lowerCloud, lowerLocal, start);
  upper = {0, &upperCatalog, upperCloud.get(), {}, {middle, middle, 0.05f}, {}};
  lower = {1, &lowerCatalog, lowerCloud.get(), {}, {middle, middle, 0.0f}, {}};
  const float band = extent / 3.0f;
  for (int k = 0; k < 3; ++k) {
    const float from = band * static_cast<float>(k), to = from + band;
    biteCatalogs[k].pose = Motion(10.0f + 7.0f * k, {0.2f, 1.0f, 0.3f}, {1.0f * k, -2.0f, 0.5f});
    const Matrix4x4& a = biteCatalogs[k].pose;  // bite to upper, and the bite's catalog pose
    biteClouds[k] = NewCloud();
    std::vector<Point> seen;
    // Both ends count, so a column on a boundary goes to two bites: with side 60, x = 2 is in
    // bites 0 and 1.
    for (const Point& p : upperLocal)
      if (p.x >= from && p.x <= to) seen.push_back(p);
    Place(*biteClouds[k], seen, Matrix4x4());
    seen.clear();
    for (const Point& p : lowerLocal)
      if (p.x >= from && p.x <= to) seen.push_back(p);
    Place(*biteClouds[k], seen, truth);
    BitePairEntries pair;
    pair.toUpper = {2 + k, &biteCatalogs[k], biteClouds[k].get(), a, {(from + to) / 2.0f, middle, 0.03f}, {}};
    pair.toLower = pair.toUpper;
    // Read from the right: bite to upper jaw by a, then upper jaw to the lower jaw's own
    // coordinates by inverse(truth).
    pair.toLower.pose = Product(Inverse(truth), a);  // bite to lower
    pairs.push_back(pair);
  }
}

}  // namespace quarra::testing

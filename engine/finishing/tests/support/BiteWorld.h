#pragma once
// Catalogs for the bite registration as plain data: per catalog a pose, views (pose,
// points in view coordinates, a camera-record flag, a score), contact points; the
// bite catalogs' matches to jaw views and the registrations a catalog answers. A stop
// can be requested after a given number of registrations.
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "engine/finishing/bite/BiteRecognize.h"
#include "engine/finishing/tests/support/PlainBiteCatalog.h"

namespace quarra::testing {

struct WorldView {
  Matrix4x4 pose;
  std::vector<Point> points;
  bool record = true;
  float score = 0.0f;
};

struct WorldCatalog {
  Matrix4x4 pose;
  std::map<std::int32_t, WorldView> views;
  std::vector<BitePoint> contacts;
  PlainBiteCatalog entry;  // filled on request
};

class BiteWorld : public BiteCatalogs {
 public:
  bool Exists(int id) const override { return catalogs.count(id) > 0; }
  const ArchViewSource* DirectionViews(int) override { return nullptr; }
  void SetDirection(int id, const Matrix4x4& m, float score) override {
    if (Exists(id)) directions[id] = {m, score};
  }
  Matrix4x4 GetPose(int id) const override;
  void SetPose(int id, const Matrix4x4& pose) override;
  std::vector<BitePoint> GetContactPoints(int id) const override;
  void SetContactPoints(int id, const std::vector<BitePoint>& points) override;
  void RefreshViews(int id) override { ++refreshed[id]; }
  float ErrorScale(int) const override { return errorScale; }
  std::vector<BiteViewInfo> Views(int id) const override;
  std::vector<BiteViewLink> Links(int biteId, int jawId) const override;
  void InsertViewPoints(int id, std::int32_t view, bool withPose, PtCloud& target) const override;
  bool RegisterCatalog(int sourceId, int targetId, std::int32_t maxViews, BiteRegistration& out) override;
  const BiteCatalog* EntryCatalog(int id) override;
  Matrix4x4 JawFrame() const override { return jawFrame; }

  std::map<int, WorldCatalog> catalogs;
  // By (bite id, jaw id).
  std::map<std::pair<int, int>, std::vector<BiteViewLink>> links;
  std::map<std::pair<int, int>, BiteRegistration> registrations;
  std::map<int, std::pair<Matrix4x4, float>> directions;
  std::map<int, int> refreshed;
  std::vector<std::pair<int, std::int32_t>> registerCalls;  // (source, view limit)
  float errorScale = 0.1f;
  Matrix4x4 jawFrame;
  int stopAfterRegistrations = -1;  // a stop is requested once this many ran
};

// Two jaws in occlusion and up to three buccal bites with their views, matches and
// registrations. The upper jaw is 60 × 60 points 0.1 apart in three views; the lower
// jaw, in coordinates of its own, meets it when placed by `truth` (0.02 apart at the
// centre, 0.12 at the corners), also in three views. Bite k holds one view of the
// third k of both jaws; it registers to the upper jaw by a[k] and to the lower jaw by
// inverse(truth) · a[k], with mean error 0.01 and a match to the jaw view of its third.
struct BiteWorldScene {
  explicit BiteWorldScene(int bites = 3);
  Matrix4x4 truth;
  std::vector<Matrix4x4> a;
  BiteWorld world;
};

}  // namespace quarra::testing

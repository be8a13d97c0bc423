#pragma once
// The bite registration object of the engine: the jaws' standard poses (direction
// transforms and scores) and the state kept between registrations (the done flags, the
// jaw grids and clouds made once). `BiteCatalogs` is what it reads and writes of the
// engine's catalogs; the engine frame answers it.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/core/cloud/PtCloud.h"
#include "engine/core/geometry/Matrix4x4.h"
#include "engine/finishing/bite/BiteCatalogEntry.h"
#include "engine/finishing/bite/JawGrid.h"
#include "engine/finishing/direction/ArchViewSource.h"

namespace quarra {

// A catalog registered onto another: the pose from its coordinates into the other's,
// the mean match error and the match count (0: failed).
struct BiteRegistration {
  Matrix4x4 pose;
  float error = 0.0f;
  std::int32_t count = 0;
};

// One view of a catalog as the bite registration sees it.
struct BiteViewInfo {
  std::int32_t index = -1;
  Matrix4x4 pose;
  bool holdsPoints = false;
  bool hasViewRecord = false;  // camera records of the view are kept
  float score = -1.0f;
};

// A recorded match of a bite view to a jaw view: `relative` maps the bite view's
// coordinates into the jaw view's; a count of 0 is a failed match.
struct BiteViewLink {
  std::int32_t biteView = -1;
  std::int32_t jawView = -1;
  Matrix4x4 relative;
  float errorSum = 0.0f;
  std::int32_t count = 0;
};

class BiteCatalogs {
 public:
  static constexpr std::int32_t kAllViews = -1;

  virtual ~BiteCatalogs() = default;
  virtual bool Exists(int id) const = 0;
  // The catalog's views as the direction adjustment reads them; null without the
  // catalog. Valid until the next call.
  virtual const ArchViewSource* DirectionViews(int id) = 0;
  // Stores a direction transform and score in the catalog (nothing without it).
  virtual void SetDirection(int id, const Matrix4x4& transform, float score) = 0;

  // What the registration reads and writes; every call does nothing (or answers the
  // identity, nothing, 0) without the catalog. Reads may run on several threads at
  // once, each on its own target cloud.
  virtual Matrix4x4 GetPose(int id) const = 0;
  virtual void SetPose(int id, const Matrix4x4& pose) = 0;
  virtual std::vector<BitePoint> GetContactPoints(int id) const = 0;
  virtual void SetContactPoints(int id, const std::vector<BitePoint>& points) = 0;
  // Every view brings its point data up to date.
  virtual void RefreshViews(int id) = 0;
  // The error scale of the catalog's view parameters.
  virtual float ErrorScale(int id) const = 0;
  // The views in view-id order.
  virtual std::vector<BiteViewInfo> Views(int id) const = 0;
  // The bite catalog's recorded matches of its views to the jaw's views, ordered by
  // jaw view, then bite view.
  virtual std::vector<BiteViewLink> Links(int biteId, int jawId) const = 0;
  // The points of one view (or of all with kAllViews) into the cloud, placed by the
  // catalog's pose when withPose is set, by the identity otherwise.
  virtual void InsertViewPoints(int id, std::int32_t view, bool withPose, PtCloud& target) const = 0;
  // Registers the source catalog onto the target through their views, trying at most
  // maxViews source views (kAllViews: all); false when nothing registered.
  virtual bool RegisterCatalog(int sourceId, int targetId, std::int32_t maxViews, BiteRegistration& out) = 0;
  // The catalog as the entry centre reads it; null without it. Valid as long as the
  // seam.
  virtual const BiteCatalog* EntryCatalog(int id) = 0;
  // The display alignment of the jaws: the identity when neither jaw holds points,
  // otherwise the direction of the jaw with the smaller direction score (the upper one
  // on a tie) over the inverse of its pose.
  virtual Matrix4x4 JawFrame() const = 0;
};

// The registrations of one bite catalog to the upper (a) and the lower jaw (b), by
// position in the bite id list.
struct BiteJawPair {
  BiteRegistration a, b;
};
using BiteJawPairs = std::map<std::int32_t, BiteJawPair>;

class BiteRecognize {
 public:
  static constexpr int kLowerJaw = 0, kUpperJaw = 1, kLowerImplant = 3, kUpperImplant = 4;

  // 3 at once after an earlier run; otherwise the direction adjustment of the upper and
  // then the lower jaw (one adjustment object, each jaw only when it exists). Bit 1 is
  // cleared only when the upper computation ran and failed, bit 0 likewise for the lower.
  std::int32_t ComputeDirections(BiteCatalogs& catalogs);
  // A new computation whatever ran before; the two transforms out, and stored in the
  // catalogs when the result is above 0.
  std::int32_t ComputeDirectionsOnly(BiteCatalogs& catalogs, Matrix4x4& upperOut, Matrix4x4& lowerOut);
  // Each existing jaw, and its implant catalog when present, receives its direction.
  void ApplyDirections(BiteCatalogs& catalogs);
  void ResetBite() { biteDone = false; }

  // The full registration: every bite catalog onto both jaws, the blended relation,
  // its least-squares correction (more than one bite id: open bite without contact,
  // else minimal contact, or the operator's contact points when a jaw holds some),
  // the jaws' orientation; the poses go into the catalogs. 3, or 0 on failure or a
  // stop. After a success the next call only orients the stored poses again.
  std::int32_t RunGlobalBite(BiteCatalogs& catalogs, const std::vector<std::int32_t>& biteIds,
                             Matrix4x4& upperOut, Matrix4x4& lowerOut, bool useContact);
  // One bite catalog onto both jaws (at most 1 bite view tried when fast, else 20);
  // the outputs turned so the bite camera looks along -y. Bit 1: the upper registration
  // succeeded, bit 0 the lower one.
  std::int32_t RegisterSingleBite(BiteCatalogs& catalogs, std::int32_t biteId, Matrix4x4& upperOut,
                                  Matrix4x4& lowerOut, Matrix4x4& biteOut, bool fast);
  // A half turn about z of the jaw's direction (1 upper, 0 lower) when more than half
  // of the bite views' matches to that jaw look along +y under it.
  void CheckDirectionFlip(BiteCatalogs& catalogs, const std::vector<std::int32_t>& biteIds, int jawId);

  // The jaw clouds (made once, placed by the jaws' poses), the bite clouds (one per
  // id, the caller's) and the two jaw entries with the jaws' contact points.
  void PrepareJawEntries(BiteCatalogs& catalogs, const std::vector<std::int32_t>& biteIds, BiteCatalogEntry& upperEntry,
                         BiteCatalogEntry& lowerEntry, std::vector<std::unique_ptr<PtCloud>>& biteClouds);
  // The points of the bite views that match each jaw best (the smallest mean error,
  // the later of equal ones).
  void FillBiteCloud(PtCloud& cloud, bool withPose, BiteCatalogs& catalogs, std::int32_t biteId);

  // The three corrections over the catalogs; d is updated in place.
  bool ComputeConsensusOpenBite(BiteCatalogs& catalogs, const std::vector<std::int32_t>& biteIds,
                                const BiteJawPairs& pairs, Matrix4x4& d);
  bool ComputeConsensusMinimizingContact(BiteCatalogs& catalogs, const std::vector<std::int32_t>& biteIds,
                                         const BiteJawPairs& pairs, Matrix4x4& d);
  bool ComputeConsensusUsingInteractiveContact(BiteCatalogs& catalogs, Matrix4x4& d);
  // A jaw that changed (0 or 1) loses everything made from it: both directions are
  // computed again, the registration runs in full, and the jaw clouds and grids are
  // made afresh. Implant catalogs (3, 4) change nothing here; any other catalog (a
  // bite) only makes the next registration run in full.
  void ClearCatalog(int id);

  bool directionDone = false;
  bool biteDone = false;
  Matrix4x4 upperDirection, lowerDirection;
  float upperDirectionScore = 0.0f, lowerDirectionScore = 0.0f;
  std::unique_ptr<JawGrid> upperGrid, lowerGrid;
  BiteGridParameters gridParameters;
  std::shared_ptr<PtCloud> lowerCloud, upperCloud;
};

}  // namespace quarra

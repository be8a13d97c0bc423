// BiteRecognize: the clouds and entries the bite corrections work on.
#include <cstddef>

#include "engine/finishing/bite/BiteRecognize.h"

namespace quarra {
namespace {

constexpr PtCloudParameters kBiteCloudParameters{0.05f, 5};

// The points are moved by the jaw's pose as it stands now, so the entry holds a snapshot: after a
// pose change it must be taken again. Points the entry held before are dropped.
void TakeContactPoints(BiteCatalogs& catalogs, int id, BiteCatalogEntry& entry) {
  const Matrix4x4 pose = catalogs.GetPose(id);
  entry.contactPoints.clear();
  for (const BitePoint& p : catalogs.GetContactPoints(id)) {
    BitePoint q;
    pose.TransformPoint(p[0], p[1], p[2], q.data());
    entry.contactPoints.push_back(q);
  }
}

}  // namespace

void BiteRecognize::PrepareJawEntries(BiteCatalogs& catalogs, const std::vector<std::int32_t>& biteIds,
                                      BiteCatalogEntry& upperEntry, BiteCatalogEntry& lowerEntry,
                                      std::vector<std::unique_ptr<PtCloud>>& biteClouds) {
  // The jaws take positions 0 and 1, so the bite at position p belongs to biteClouds[p - 2]: with
  // bites {101, 102}, bite 102 sits at p = 3 and fills cloud 1. A bite with no cloud at its place
  // is skipped.
  std::vector<std::int32_t> list{kUpperJaw, kLowerJaw};
  list.insert(list.end(), biteIds.begin(), biteIds.end());
  const int n = static_cast<int>(list.size());
  // Each position writes only its own cloud; the shared jaw clouds only by their jaw.
#pragma omp parallel for schedule(dynamic)
  for (int p = 0; p < n; ++p) {
    const std::int32_t id = list[static_cast<std::size_t>(p)];
    if (!catalogs.Exists(id)) continue;
    if (id == kUpperJaw || id == kLowerJaw) {
      std::shared_ptr<PtCloud>& cloud = id == kUpperJaw ? upperCloud : lowerCloud;
      // A jaw cloud that already exists is not refilled, so it keeps its points until the member
      // is reset elsewhere.
      if (cloud) continue;
      auto made = std::make_shared<PtCloud>(kBiteCloudParameters);
      catalogs.InsertViewPoints(id, BiteCatalogs::kAllViews, true, *made);
      cloud = std::move(made);
    } else if (static_cast<std::size_t>(p - 2) < biteClouds.size() && biteClouds[static_cast<std::size_t>(p - 2)]) {
      FillBiteCloud(*biteClouds[static_cast<std::size_t>(p - 2)], true, catalogs, id);
    }
  }
  upperEntry = BiteCatalogEntry{};
  upperEntry.index = 0;
  upperEntry.views = catalogs.EntryCatalog(kUpperJaw);
  // Read after the loop, once the member is set. The entry does not own the cloud, so the
  // recognizer must keep it alive; the pointer is null when no cloud could be made.
  upperEntry.cloud = upperCloud.get();
  ComputeEntryCentre(upperEntry);
  lowerEntry = BiteCatalogEntry{};
  lowerEntry.index = 1;
  lowerEntry.views = catalogs.EntryCatalog(kLowerJaw);
  lowerEntry.cloud = lowerCloud.get();
  ComputeEntryCentre(lowerEntry);
  TakeContactPoints(catalogs, kUpperJaw, upperEntry);
  TakeContactPoints(catalogs, kLowerJaw, lowerEntry);
}

// Adds at most two views of the bite, the one best linked to each jaw. A view that wins for both
// is inserted twice.
void BiteRecognize::FillBiteCloud(PtCloud& cloud, bool withPose, BiteCatalogs& catalogs, std::int32_t biteId) {
  if (!catalogs.Exists(kUpperJaw) || !catalogs.Exists(kLowerJaw) || !catalogs.Exists(biteId)) return;
  std::map<std::int32_t, bool> biteHolds;
  for (const BiteViewInfo& v : catalogs.Views(biteId)) biteHolds[v.index] = v.holdsPoints;
  auto best = [&](int jawId) {
    std::map<std::int32_t, bool> jawHolds;
    for (const BiteViewInfo& v : catalogs.Views(jawId)) jawHolds[v.index] = v.holdsPoints;
    float bestError = 100000.0f;
    std::int32_t bestView = -1;
    for (const BiteViewLink& link : catalogs.Links(biteId, jawId)) {
      const auto jaw = jawHolds.find(link.jawView);
      if (jaw == jawHolds.end() || !jaw->second || link.count == 0) continue;
      // The mean error decides: a sum of 0.6 over 3 gives 0.2. With equal means the later link
      // wins, because the comparison below is <=.
      const float error = link.count < 1 ? 100000.0f : link.errorSum / static_cast<float>(link.count);
      const auto bite = biteHolds.find(link.biteView);
      if (error <= bestError && bite != biteHolds.end() && bite->second) {
        bestError = error;
        bestView = link.biteView;
      }
    }
    return bestView;
  };
  for (const std::int32_t view : {best(kUpperJaw), best(kLowerJaw)})
    if (view >= 0) catalogs.InsertViewPoints(biteId, view, withPose, cloud);
}

}  // namespace quarra

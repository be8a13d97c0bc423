// BiteRecognize: the bite registration of the jaw pair, the single-bite registration,
// the direction flip test and the corrections over the catalogs.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>

#include "engine/core/geometry/PoseAverage.h"
#include "engine/finishing/bite/BiteConsensus.h"
#include "engine/finishing/bite/BiteRecognize.h"
#include "engine/refine/RefineProgress.h"
#include "engine/refine/RefineRunState.h"

namespace quarra {
namespace {

constexpr PtCloudParameters kBiteCloudParameters{0.05f, 5};
// Entries 2 to 4 belong to the bite positions, which report their value after the upper
// registration and 5 more after the lower one: 15 and 20, 35 and 40, 55 and 60.
constexpr std::int32_t kProgress[] = {5, 10, 15, 35, 55, 65, 75, 85, 90, 100};

void Report(std::int32_t percent) { ReportRefineProgress(kBiteRegistrationProgressKey, percent); }

Matrix4x4 RotationZ(float degrees) {
  Matrix4x4 m;
  m.Rotate(degrees, 0.0f, 0.0f, 1.0f);
  return m;
}

std::vector<std::unique_ptr<PtCloud>> NewClouds(std::size_t n) {
  std::vector<std::unique_ptr<PtCloud>> clouds;
  for (std::size_t k = 0; k < n; ++k) clouds.push_back(std::make_unique<PtCloud>(kBiteCloudParameters));
  return clouds;
}

// The entries of the kept pairs whose two registrations both matched: block 2 + j for
// the j-th one used, the cloud of its id's position.
std::vector<BitePairEntries> PairEntries(BiteCatalogs& catalogs, const std::vector<std::int32_t>& biteIds,
                                         const BiteJawPairs& pairs,
                                         const std::vector<std::unique_ptr<PtCloud>>& biteClouds) {
  std::vector<BitePairEntries> out;
  for (const auto& [k, pair] : pairs) {
    if (pair.a.count == 0 || pair.b.count == 0) continue;
    if (k < 0 || static_cast<std::size_t>(k) >= biteIds.size()) continue;
    BitePairEntries e;
    // Numbered by the entries kept so far and not by k, so a skipped pair leaves no gap: positions
    // 0 and 2 get blocks 2 and 3. The solver's vector length, six per kept pair plus 12, relies on
    // this.
    e.toUpper.index = 2 + static_cast<std::int32_t>(out.size());
    e.toUpper.views = catalogs.EntryCatalog(biteIds[static_cast<std::size_t>(k)]);
    e.toUpper.cloud = static_cast<std::size_t>(k) < biteClouds.size() ? biteClouds[static_cast<std::size_t>(k)].get()
                                                                       : nullptr;
    e.toUpper.pose = pair.a.pose;
    ComputeEntryCentre(e.toUpper);
    // Copies block, catalog and cloud, so both entries move with the same six parameters; the pose
    // and the centre are then set for the lower jaw.
    e.toLower = e.toUpper;
    e.toLower.pose = pair.b.pose;
    ComputeEntryCentre(e.toLower);
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace

bool BiteRecognize::ComputeConsensusOpenBite(BiteCatalogs& catalogs, const std::vector<std::int32_t>& biteIds,
                                             const BiteJawPairs& pairs, Matrix4x4& d) {
  // The jaws come first, so p < 2 picks them out and the bite at position k sits at k + 2.
  std::vector<std::int32_t> list{kUpperJaw, kLowerJaw};
  list.insert(list.end(), biteIds.begin(), biteIds.end());
  std::vector<std::unique_ptr<PtCloud>> clouds = NewClouds(list.size());
  const int n = static_cast<int>(list.size());
#pragma omp parallel for schedule(dynamic)
  // An iteration fills its own cloud and otherwise reads the catalogs, which allow reads from
  // several threads on separate targets.
  for (int p = 0; p < n; ++p) {
    const std::int32_t id = list[static_cast<std::size_t>(p)];
    if (p < 2) {
      catalogs.InsertViewPoints(id, BiteCatalogs::kAllViews, true, *clouds[static_cast<std::size_t>(p)]);
    } else {
      FillBiteCloud(*clouds[static_cast<std::size_t>(p)], true, catalogs, id);
    }
  }
  BiteCatalogEntry upper, lower;
  // These clouds are made for this call, so the kept jaw clouds and grids are neither used nor
  // changed by an open bite.
  upper.index = 0, upper.views = catalogs.EntryCatalog(kUpperJaw), upper.cloud = clouds[0].get();
  lower.index = 1, lower.views = catalogs.EntryCatalog(kLowerJaw), lower.cloud = clouds[1].get();
  ComputeEntryCentre(upper);
  ComputeEntryCentre(lower);
  std::vector<std::unique_ptr<PtCloud>> biteClouds;
  // Dropping the two jaws makes the index equal to the position in biteIds again, which
  // PairEntries expects. The entries hold plain pointers, so both vectors must live until the
  // solve returns.
  for (std::size_t p = 2; p < clouds.size(); ++p) biteClouds.push_back(std::move(clouds[p]));
  // The qualifier is needed because the member of the same name hides the free function.
  return quarra::ComputeConsensusOpenBite(upper, lower, PairEntries(catalogs, biteIds, pairs, biteClouds), d);
}

bool BiteRecognize::ComputeConsensusMinimizingContact(BiteCatalogs& catalogs,
                                                      const std::vector<std::int32_t>& biteIds,
                                                      const BiteJawPairs& pairs, Matrix4x4& d) {
  std::vector<std::unique_ptr<PtCloud>> biteClouds = NewClouds(biteIds.size());
  BiteCatalogEntry upper, lower;
  PrepareJawEntries(catalogs, biteIds, upper, lower, biteClouds);
  // An empty grid is enough here: the solve builds it when it is not ready, and it is then kept
  // for later runs until ClearCatalog drops it.
  if (!lowerGrid) lowerGrid = std::make_unique<JawGrid>();
  return quarra::ComputeConsensusMinimizingContact(upper, lower, PairEntries(catalogs, biteIds, pairs, biteClouds),
                                                   static_cast<std::int32_t>(biteIds.size()), *lowerGrid,
                                                   gridParameters, d);
}

bool BiteRecognize::ComputeConsensusUsingInteractiveContact(BiteCatalogs& catalogs, Matrix4x4& d) {
  std::vector<std::unique_ptr<PtCloud>> none;
  BiteCatalogEntry upper, lower;
  PrepareJawEntries(catalogs, {}, upper, lower, none);
  // Both grids must exist because both are passed by reference, even if just one jaw has contact
  // points.
  if (!upperGrid) upperGrid = std::make_unique<JawGrid>();
  if (!lowerGrid) lowerGrid = std::make_unique<JawGrid>();
  return quarra::ComputeConsensusUsingInteractiveContact(upper, lower, *upperGrid, *lowerGrid, gridParameters, d);
}

void BiteRecognize::CheckDirectionFlip(BiteCatalogs& catalogs, const std::vector<std::int32_t>& biteIds, int jawId) {
  Matrix4x4* m = jawId == kUpperJaw ? &upperDirection : jawId == kLowerJaw ? &lowerDirection : nullptr;
  if (m == nullptr || !catalogs.Exists(jawId)) return;
  std::map<std::int32_t, Matrix4x4> jawPoses;
  for (const BiteViewInfo& v : catalogs.Views(jawId)) jawPoses[v.index] = v.pose;
  std::int32_t counted = 0, facing = 0;
  for (const std::int32_t id : biteIds) {
    if (!catalogs.Exists(id)) continue;
    std::map<std::int32_t, bool> recorded;
    for (const BiteViewInfo& v : catalogs.Views(id)) recorded[v.index] = v.hasViewRecord;
    for (const BiteViewLink& link : catalogs.Links(id, jawId)) {
      const auto r = recorded.find(link.biteView);
      const auto jaw = jawPoses.find(link.jawView);
      if (r == recorded.end() || !r->second || jaw == jawPoses.end() || link.count == 0) continue;
      // Takes bite view coordinates into the jaw view, then into the jaw catalog, then through the
      // direction transform.
      const Matrix4x4 p = Product(Product(*m, jaw->second), link.relative);
      // The third column is where the view's z axis points. Scaled to unit length, a y above 0.2
      // means within about 78 degrees of +y.
      const float x = p(0, 2), y = p(1, 2), z = p(2, 2);
      float inverse = 1.0f / std::sqrt(x * x + y * y + z * z);
      if (std::isnan(inverse)) inverse = 0.0f;
      ++counted;
      if (y * inverse > 0.2f) ++facing;
    }
  }
  // Integer division still demands more than half: 3 of 5, 3 of 4, or 1 of 1, and with no match
  // counted nothing turns. The turn is applied after the direction. A repeated check with the same
  // matches does not turn it back, because the matches that then face +y are fewer than half.
  if (facing > counted / 2) m->PreMultiply(RotationZ(-180.0f));
}

std::int32_t BiteRecognize::RunGlobalBite(BiteCatalogs& catalogs, const std::vector<std::int32_t>& biteIds,
                                          Matrix4x4& upperOut, Matrix4x4& lowerOut, bool useContact) {
  auto stopped = [] { return IsRefineStopRequested(__FILE__, __LINE__); };
  // Either way inverse(upper out) · lower out = d; the jaw with the smaller direction
  // score (the upper one on a tie) supplies the orientation.
  auto outputs = [&](const Matrix4x4& d) {
    if (upperDirectionScore > lowerDirectionScore) {
      lowerOut = lowerDirection;
      upperOut = Product(lowerDirection, Inverse(d));
    } else {
      upperOut = upperDirection;
      lowerOut = Product(upperDirection, d);
    }
  };
  Report(kProgress[0]);
  if (!catalogs.Exists(kUpperJaw) || !catalogs.Exists(kLowerJaw)) return 0;
  // Read once at the start; this decides below which of the two contact corrections runs.
  const bool contacts =
      !catalogs.GetContactPoints(kUpperJaw).empty() || !catalogs.GetContactPoints(kLowerJaw).empty();
  catalogs.RefreshViews(kUpperJaw);
  catalogs.RefreshViews(kLowerJaw);

  // The lower jaw's stored pose is the relation d, since a full run leaves the upper jaw at the
  // identity. With a stop pending the short path is not taken, and the guarded steps below are
  // skipped as well while the stop lasts.
  if (!stopped() && biteDone) {
    ComputeDirections(catalogs);
    CheckDirectionFlip(catalogs, biteIds, kUpperJaw);
    CheckDirectionFlip(catalogs, biteIds, kLowerJaw);
    Report(kProgress[1]);
    outputs(catalogs.GetPose(kLowerJaw));
    return 3;
  }

  BiteJawPairs pairs;
  for (std::size_t k = 0; k < biteIds.size(); ++k) {
    const std::int32_t id = biteIds[k];
    if (!catalogs.Exists(id)) continue;
    // Positions past the third report as the third does.
    const std::int32_t percent = kProgress[2 + std::min<std::size_t>(k, 2)];
    BiteJawPair pair;
    // The second stop test discards a registration during which a stop came in. The lower jaw is
    // tried even if the upper one failed.
    const bool toUpper = !stopped() && catalogs.RegisterCatalog(id, kUpperJaw, BiteCatalogs::kAllViews, pair.a) &&
                         !stopped();
    Report(percent);
    const bool toLower = !stopped() && catalogs.RegisterCatalog(id, kLowerJaw, BiteCatalogs::kAllViews, pair.b) &&
                         !stopped();
    Report(percent + 5);
    // A relation between the jaws needs both registrations. The upper jaw's frame is the common
    // one, so the bite catalog takes its pose to the upper jaw.
    if (toUpper && toLower) {
      pairs[static_cast<std::int32_t>(k)] = pair;
      catalogs.SetPose(id, pair.a.pose);
    }
  }
  Report(kProgress[7]);

  Matrix4x4 d;
  if (!stopped()) {
    const float s = catalogs.ErrorScale(kUpperJaw);
    PoseAverage average;
    for (const auto& [k, pair] : pairs) {
      // Lower jaw to bite, then bite to upper jaw: the lower jaw's pose in the upper jaw's frame
      // as this bite sees it.
      const Matrix4x4 relation = Product(pair.a.pose, Inverse(pair.b.pose));
      const float m = (pair.a.error + pair.b.error) * 0.5f;
      // A mean error equal to the scale weighs exp(-2.3), about 0.1, and half the scale about
      // 0.32. A ratio that is 0, negative or NaN weighs 0.
      const float w = m / s > 0.0f ? std::exp(-2.3f * m / s) : 0.0f;
      average.Add(&relation, w);
    }
    // Failing here leaves the jaws' poses as they were, but bite catalogs may already hold new
    // ones.
    if (!average.Get(&d)) {
      Report(kProgress[8]);
      Report(kProgress[9]);
      return 0;
    }
    // Stored before the correction, which places the jaw clouds and reads the catalogs' poses from
    // here.
    catalogs.SetPose(kUpperJaw, Matrix4x4());
    catalogs.SetPose(kLowerJaw, d);
  }

  // Counts the ids given, not the pairs kept; with a single id the blended relation stands
  // uncorrected.
  if (biteIds.size() > 1 && !stopped()) {
    bool refined = false;
    // A failing solve counts as a failed refinement.
    try {
      if (!useContact) {
        refined = ComputeConsensusOpenBite(catalogs, biteIds, pairs, d);
      } else if (!contacts) {
        refined = ComputeConsensusMinimizingContact(catalogs, biteIds, pairs, d);
      } else {
        refined = ComputeConsensusUsingInteractiveContact(catalogs, d);
      }
    } catch (const std::exception&) {
      refined = false;
    }
    // The jaws keep the blended poses stored above and biteDone is not set, so a caller that wants
    // the former poses has to put them back.
    if (!refined) {
      Report(kProgress[8]);
      Report(kProgress[9]);
      return 0;
    }
    catalogs.SetPose(kLowerJaw, d);
  }

  Report(kProgress[8]);
  if (!stopped()) {
    // Needed before the poses go out: ApplyDirections stores the directions, and outputs builds
    // both results from them, half turns included.
    ComputeDirections(catalogs);
    CheckDirectionFlip(catalogs, biteIds, kUpperJaw);
    CheckDirectionFlip(catalogs, biteIds, kLowerJaw);
  }
  std::int32_t result = 0;
  if (stopped()) {
    Report(kProgress[9]);
  } else {
    catalogs.SetPose(kUpperJaw, Matrix4x4());
    catalogs.SetPose(kLowerJaw, d);
    ApplyDirections(catalogs);
    // The implants follow their jaws when both implant catalogs exist; with one alone its pose is
    // not touched.
    if (catalogs.Exists(kUpperImplant) && catalogs.Exists(kLowerImplant)) {
      catalogs.SetPose(kUpperImplant, catalogs.GetPose(kUpperJaw));
      catalogs.SetPose(kLowerImplant, catalogs.GetPose(kLowerJaw));
    }
    outputs(d);
    Report(kProgress[9]);
  }
  // A stop seen here comes after the poses were stored, yet biteDone is not set and the call
  // answers 0.
  if (!stopped()) {
    biteDone = true;
    result = 3;
  }
  return stopped() ? 0 : result;
}

std::int32_t BiteRecognize::RegisterSingleBite(BiteCatalogs& catalogs, std::int32_t biteId, Matrix4x4& upperOut,
                                               Matrix4x4& lowerOut, Matrix4x4& biteOut, bool fast) {
  if (!catalogs.Exists(kUpperJaw) || !catalogs.Exists(kLowerJaw) || !catalogs.Exists(biteId)) return 0;
  catalogs.RefreshViews(kUpperJaw);
  catalogs.RefreshViews(kLowerJaw);
  catalogs.RefreshViews(biteId);
  const std::int32_t limit = fast ? 1 : 20;
  BiteRegistration a, b;
  const bool toUpper = catalogs.RegisterCatalog(biteId, kUpperJaw, limit, a);
  const bool toLower = catalogs.RegisterCatalog(biteId, kLowerJaw, limit, b);
  catalogs.SetPose(biteId, a.pose);
  const std::int32_t mask = (toUpper ? 2 : 0) + (toLower ? 1 : 0);

  ComputeDirections(catalogs);
  upperOut = upperDirection;
  lowerOut = lowerDirection;
  // Places the bite in display coordinates; it stays the identity when neither registration
  // succeeded.
  Matrix4x4 g;
  if (mask == 1) {
    g = Product(lowerDirection, b.pose);
  } else if (mask == 2) {
    g = Product(upperDirection, a.pose);
  } else if (mask == 3) {
    if (lowerDirectionScore > upperDirectionScore) {
      g = Product(lowerDirection, b.pose);
      // The upper jaw is placed through the bite: the inverse of a takes its points into bite
      // coordinates and g takes them to the display, so both jaws and the bite fit together.
      upperOut = Product(g, Inverse(a.pose));
    } else {
      g = Product(upperDirection, a.pose);
      lowerOut = Product(g, Inverse(b.pose));
    }
  }

  // The bite camera's viewing direction from the best-scored view that holds points.
  Matrix4x4 v;
  // A view must score above -1 to be chosen, and the earlier of equal ones wins. If none
  // qualifies, v stays the identity.
  float bestScore = -1.0f;
  for (const BiteViewInfo& view : catalogs.Views(biteId))
    if (view.holdsPoints && view.score > bestScore) {
      bestScore = view.score;
      v = view.pose;
    }
  const Matrix4x4 camera = Product(g, v);
  const float x = camera(0, 2), y = camera(1, 2);
  // Turns about z, so the camera's tilt against the xy plane is kept. An axis along +x has angle 0
  // and turns by -90 degrees to -y; one already along -y has angle -90 and does not turn.
  const Matrix4x4 q = RotationZ(-(std::atan2(y, x) * 180.0f / 3.1415f + 90.0f));
  biteOut = Product(q, g);
  // The same turn goes to the bite and the jaws registered to it, which keeps their relative
  // placement. A jaw that failed keeps its plain direction.
  if (mask & 1) lowerOut = Product(q, lowerOut);
  if (mask & 2) upperOut = Product(q, upperOut);
  return mask;
}

}  // namespace quarra

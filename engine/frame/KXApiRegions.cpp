// Polygon cuts and the enabled, locked, ROI and restorative regions.
#include <memory>
#include <mutex>
#include <vector>

#include "engine/frame/ExportGuard.h"
#include "engine/frame/KxRegionConversion.h"
#include "engine/frame/Odontex.h"

using quarra::NotAvailable;

namespace {

// Margin (mm) by which a lock on a jaw catalog grows beyond the drawn outline.
constexpr float kLockMargin = 1.5f;

// Count must not be negative: reserve would get a huge size and throw. The callers convert only
// after checking for a positive count.
std::vector<quarra::PolygonRegion3D> ToRegionList(const KXPolygon* polygons, int count, int flag) {
  std::vector<quarra::PolygonRegion3D> regions;
  regions.reserve(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) regions.push_back(quarra::ToPolygonRegion(polygons[k], flag));
  return regions;
}

}  // namespace

extern "C" {

ODONTEX_API int KXPolygonCut(int catalog, const KXPolygon* polygon) {
  return quarra::Guard("KXPolygonCut", 0, [&] {
    // A null polygon gives -1, distinct from the 0 handed to the guards.
    if (polygon == nullptr) return -1;
    std::lock_guard lock(quarra::ApiMutex());
    return quarra::WithEngine("KXPolygonCut", 0, [&](quarra::QuarraAlgorithm& engine) {
      // The host has no say in the flag here: a cut always converts its polygon with 1.
      return engine.CutRegion(catalog, quarra::ToPolygonRegion(*polygon, 1));
    });
  });
}

// Takes back one cut per call and returns the engine's answer; KXResetCut repeats the same step.
ODONTEX_API int KXRestoreCut(int catalog) {
  return quarra::Guard("KXRestoreCut", 0, [&] {
    std::lock_guard lock(quarra::ApiMutex());
    return quarra::WithEngine("KXRestoreCut", 0,
                              [&](quarra::QuarraAlgorithm& engine) { return engine.UndoCutRegion(catalog); });
  });
}

ODONTEX_API int KXResetCut(int catalog) {
  return quarra::Guard("KXResetCut", 0, [&] {
    std::lock_guard lock(quarra::ApiMutex());
    return quarra::WithEngine("KXResetCut", 0, [&](quarra::QuarraAlgorithm& engine) {
      // Undoes cuts until the engine answers something other than 1. With three cuts that is three
      // rounds and a fourth call that ends the loop. The engine must therefore stop answering 1
      // once nothing is left, or this never ends with the API mutex held.
      while (engine.UndoCutRegion(catalog) == 1) {
      }
      // Also returned when there was no cut to undo.
      return 1;
    });
  });
}

ODONTEX_API int KXGetCutNumber(int catalog) {
  return quarra::Guard("KXGetCutNumber", 0, [&] {
    std::lock_guard lock(quarra::ApiMutex());
    // The local shared_ptr keeps the engine alive for the query, even if KXRelease drops the
    // library's reference meanwhile. Without an engine the number is 0.
    std::shared_ptr<quarra::QuarraAlgorithm> engine = quarra::CurrentEngine();
    return engine ? engine->Cuts().CutCount(catalog) : 0;
  });
}

ODONTEX_API void KXSetEnabledRegions(int catalog, const KXPolygon* polygons, int count, int flag) {
  quarra::GuardVoid("KXSetEnabledRegions", [&] {
    // An empty list changes nothing; the regions are removed through KXRemoveEnabledRegion.
    if (polygons == nullptr || count <= 0) return;
    quarra::WithEngine("KXSetEnabledRegions", [&](quarra::QuarraAlgorithm& engine) {
      const std::vector<quarra::PolygonRegion3D> regions = ToRegionList(polygons, count, flag);
      // Views and live mesh are looked up separately, and a catalog may have either one, both or
      // neither.
      if (quarra::GroupedViews* views = engine.Catalogs().Find(catalog)) views->SetEnabledRegions(regions);
      // The mesh receives these polygons through SetLockedRegions, the same call that
      // KXSetLockedPolygonRegions uses, and KXRemoveEnabledRegion takes them back with
      // ClearLockedRegions.
      if (auto mesh = engine.RtsCatalogs().Find(catalog)) mesh->SetLockedRegions(regions);
    });
  });
}

ODONTEX_API void KXRemoveEnabledRegion(int catalog) {
  quarra::GuardVoid("KXRemoveEnabledRegion", [&] {
    quarra::WithEngine("KXRemoveEnabledRegion", [&](quarra::QuarraAlgorithm& engine) {
      if (quarra::GroupedViews* views = engine.Catalogs().Find(catalog)) views->RemoveEnabledRegions();
      if (auto mesh = engine.RtsCatalogs().Find(catalog)) mesh->ClearLockedRegions();
    });
  });
}

ODONTEX_API void KXSetLockedPolygonRegions(int catalog, const KXPolygon* polygons, int count, int flag) {
  quarra::GuardVoid("KXSetLockedPolygonRegions", [&] {
    if (polygons == nullptr || count <= 0) return;
    quarra::WithEngine("KXSetLockedPolygonRegions", [&](quarra::QuarraAlgorithm& engine) {
      std::lock_guard lock(quarra::ApiMutex());
      // Not const, because the outlines may be widened below. This must be finished before the
      // regions are handed on, so that views and mesh get the same outlines.
      std::vector<quarra::PolygonRegion3D> regions = ToRegionList(polygons, count, flag);
      // A lock drawn on a jaw keeps a margin around the outline.
      if (!engine.Catalogs().IsRestorativeCatalog(catalog))
        for (quarra::PolygonRegion3D& region : regions) region.Offset(kLockMargin);
      // The scan step of a frame in flight reads the lock: it changes between frames.
      engine.TaskManager()->EnqueuePtCloudTaskSync(quarra::TaskPtCloud::Task::Custom, catalog, [&] {
        // The task reads regions by reference, so the enqueuing call may not return before it ran.
        if (quarra::GroupedViews* views = engine.Catalogs().Find(catalog)) views->SetLockedRegions(regions);
      });
      if (auto mesh = engine.RtsCatalogs().Find(catalog)) mesh->SetLockedRegions(regions);
    });
  });
}

ODONTEX_API void KXRemoveCatalogLock(int catalog) {
  quarra::GuardVoid("KXRemoveCatalogLock", [&] {
    quarra::WithEngine("KXRemoveCatalogLock", [&](quarra::QuarraAlgorithm& engine) {
      if (quarra::GroupedViews* views = engine.Catalogs().Find(catalog)) views->ClearLockedRegions();
      if (auto mesh = engine.RtsCatalogs().Find(catalog)) mesh->ClearLockedRegions();
    });
  });
}

ODONTEX_API void KXSetROIRegions(int catalog, const KXPolygon* polygons, int count, int flag) {
  quarra::GuardVoid("KXSetROIRegions", [&] {
    // Unlike the enabled and locked setters, a null or empty list is not ignored here but passed
    // on as an empty region list.
    quarra::WithEngine("KXSetROIRegions", [&](quarra::QuarraAlgorithm& engine) {
      std::lock_guard lock(quarra::ApiMutex());
      // No polygons: the refine regions go.
      const std::vector<quarra::PolygonRegion3D> regions =
          polygons != nullptr && count > 0 ? ToRegionList(polygons, count, flag)
                                           : std::vector<quarra::PolygonRegion3D>{};
      if (quarra::GroupedViews* views = engine.Catalogs().Find(catalog)) views->SetRoiRegions(regions);
    });
  });
}

ODONTEX_API int KXSetRestorativeRegions(int catalog, const KXCircle* circles, int count) {
  return quarra::Guard("KXSetRestorativeRegions", -1, [&] {
    // Null is refused only together with a positive count. Null with 0 passes, and the engine is
    // then called with an empty list.
    if (circles == nullptr && count > 0) return -1;
    quarra::Circles3D regions;
    // Converted before the API mutex is taken, which keeps the lock to the engine call alone.
    for (int k = 0; k < count; ++k) regions.push_back(quarra::ToCircleRegion(circles[k]));
    return quarra::WithEngine("KXSetRestorativeRegions", -1, [&](quarra::QuarraAlgorithm& engine) {
      std::lock_guard lock(quarra::ApiMutex());
      return engine.SetRestorativeRegions(catalog, regions);
    });
  });
}

}  // extern "C"

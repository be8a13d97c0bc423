// Polygon cuts and the enabled, locked, ROI and restorative regions.
#include "engine/frame/ExportGuard.h"
#include "engine/frame/Odontex.h"

using quarra::Guard;
using quarra::GuardVoid;
using quarra::NotAvailable;

extern "C" {

ODONTEX_API int KXPolygonCut(int, const KXPolygon*) {
  return Guard("KXPolygonCut", 0, [] { return NotAvailable("KXPolygonCut", 0); });
}

ODONTEX_API int KXRestoreCut(int) {
  return Guard("KXRestoreCut", 0, [] { return NotAvailable("KXRestoreCut", 0); });
}

ODONTEX_API int KXResetCut(int) {
  return Guard("KXResetCut", 0, [] { return NotAvailable("KXResetCut", 0); });
}

ODONTEX_API int KXGetCutNumber(int) {
  return Guard("KXGetCutNumber", 0, [] { return NotAvailable("KXGetCutNumber", 0); });
}

ODONTEX_API void KXSetEnabledRegions(int, const KXPolygon*, int, int) {
  GuardVoid("KXSetEnabledRegions", [] { NotAvailable("KXSetEnabledRegions"); });
}

ODONTEX_API void KXRemoveEnabledRegion(int) {
  GuardVoid("KXRemoveEnabledRegion", [] { NotAvailable("KXRemoveEnabledRegion"); });
}

ODONTEX_API void KXSetLockedPolygonRegions(int, const KXPolygon*, int, int) {
  GuardVoid("KXSetLockedPolygonRegions", [] { NotAvailable("KXSetLockedPolygonRegions"); });
}

ODONTEX_API void KXRemoveCatalogLock(int) {
  GuardVoid("KXRemoveCatalogLock", [] { NotAvailable("KXRemoveCatalogLock"); });
}

ODONTEX_API void KXSetROIRegions(int, const KXPolygon*, int, int) {
  GuardVoid("KXSetROIRegions", [] { NotAvailable("KXSetROIRegions"); });
}

ODONTEX_API int KXSetRestorativeRegions(int, const KXCircle*, int) {
  return Guard("KXSetRestorativeRegions", 0, [] { return NotAvailable("KXSetRestorativeRegions", 0); });
}

}  // extern "C"

// Polygon cuts and the enabled, locked, ROI and restorative regions.
#include "engine/frame/ExportGuard.h"
#include "engine/frame/Odontex.h"

using quarra::NotAvailable;

extern "C" {

ODONTEX_API int KXPolygonCut(int, const KXPolygon*) {
  return NotAvailable("KXPolygonCut", 0);
}

ODONTEX_API int KXRestoreCut(int) {
  return NotAvailable("KXRestoreCut", 0);
}

ODONTEX_API int KXResetCut(int) {
  return NotAvailable("KXResetCut", 0);
}

ODONTEX_API int KXGetCutNumber(int) {
  return NotAvailable("KXGetCutNumber", 0);
}

ODONTEX_API void KXSetEnabledRegions(int, const KXPolygon*, int, int) {
  NotAvailable("KXSetEnabledRegions");
}

ODONTEX_API void KXRemoveEnabledRegion(int) {
  NotAvailable("KXRemoveEnabledRegion");
}

ODONTEX_API void KXSetLockedPolygonRegions(int, const KXPolygon*, int, int) {
  NotAvailable("KXSetLockedPolygonRegions");
}

ODONTEX_API void KXRemoveCatalogLock(int) {
  NotAvailable("KXRemoveCatalogLock");
}

ODONTEX_API void KXSetROIRegions(int, const KXPolygon*, int, int) {
  NotAvailable("KXSetROIRegions");
}

ODONTEX_API int KXSetRestorativeRegions(int, const KXCircle*, int) {
  return NotAvailable("KXSetRestorativeRegions", 0);
}

}  // extern "C"

// Bite registration and adjustment, occlusion analysis, neighbour images.
#include "engine/frame/ExportGuard.h"
#include "engine/frame/Odontex.h"

using quarra::Guard;
using quarra::GuardVoid;
using quarra::NotAvailable;

extern "C" {

ODONTEX_API KXBiteResult KXBiteRecognize(const int*, int, float*, float*, float*, bool, bool) {
  return Guard("KXBiteRecognize", 0, [] { return NotAvailable("KXBiteRecognize", 0); });
}

ODONTEX_API bool KXGetInteractiveBiteAdjustmentMatrix(float*, float*, const KXBitePoint*, int) {
  return Guard("KXGetInteractiveBiteAdjustmentMatrix", false,
      [] { return NotAvailable("KXGetInteractiveBiteAdjustmentMatrix", false); });
}

ODONTEX_API void KXResetInteractiveBiteAdjustment(void) {
  GuardVoid("KXResetInteractiveBiteAdjustment", [] { NotAvailable("KXResetInteractiveBiteAdjustment"); });
}

ODONTEX_API bool KXGetOpenBiteUpdateMatrix(const int*, int, float*) {
  return Guard("KXGetOpenBiteUpdateMatrix", false,
      [] { return NotAvailable("KXGetOpenBiteUpdateMatrix", false); });
}

ODONTEX_API int KXClearBiteRegistration(void) {
  return Guard("KXClearBiteRegistration", 0, [] { return NotAvailable("KXClearBiteRegistration", 0); });
}

ODONTEX_API int KXPressureMap(const KXMesh*, const KXMesh*, KXPointValue*, KXPointValue*) {
  return Guard("KXPressureMap", 0, [] { return NotAvailable("KXPressureMap", 0); });
}

ODONTEX_API int KXUndercut(const KXMesh*, const KXUndercutView*, KXPointValue*) {
  return Guard("KXUndercut", 0, [] { return NotAvailable("KXUndercut", 0); });
}

ODONTEX_API int KXGetNeighborImages(const KXViewQuery*, int, void*) {
  return Guard("KXGetNeighborImages", 0, [] { return NotAvailable("KXGetNeighborImages", 0); });
}

}  // extern "C"

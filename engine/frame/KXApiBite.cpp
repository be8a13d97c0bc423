// Bite registration and adjustment, neighbour images.
#include "engine/frame/ExportGuard.h"
#include "engine/frame/Odontex.h"

using quarra::NotAvailable;

extern "C" {

ODONTEX_API KXBiteResult KXBiteRecognize(const int*, int, float*, float*, float*, bool, bool) {
  return NotAvailable("KXBiteRecognize", 0);
}

ODONTEX_API bool KXGetInteractiveBiteAdjustmentMatrix(float*, float*, const KXBitePoint*, int) {
  return NotAvailable("KXGetInteractiveBiteAdjustmentMatrix", false);
}

ODONTEX_API void KXResetInteractiveBiteAdjustment(void) {
  NotAvailable("KXResetInteractiveBiteAdjustment");
}

ODONTEX_API bool KXGetOpenBiteUpdateMatrix(const int*, int, float*) {
  return NotAvailable("KXGetOpenBiteUpdateMatrix", false);
}

ODONTEX_API int KXClearBiteRegistration(void) {
  return NotAvailable("KXClearBiteRegistration", 0);
}

ODONTEX_API int KXGetNeighborImages(const KXViewQuery*, int, void*) {
  return NotAvailable("KXGetNeighborImages", 0);
}

}  // extern "C"

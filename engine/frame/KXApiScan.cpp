// Scanning and the live surface.
#include "engine/frame/ExportGuard.h"
#include "engine/frame/Odontex.h"

using quarra::Guard;
using quarra::GuardVoid;
using quarra::NotAvailable;

extern "C" {

ODONTEX_API KXReturnType KXScan(const KXImage*, const KXFrameInfo*, float*) {
  return Guard("KXScan", 0, [] { return NotAvailable("KXScan", 0); });
}

ODONTEX_API void KXStartScan(int) {
  GuardVoid("KXStartScan", [] { NotAvailable("KXStartScan"); });
}

ODONTEX_API void KXStopScan(int) {
  GuardVoid("KXStopScan", [] { NotAvailable("KXStopScan"); });
}

ODONTEX_API void KXRefreshSurface(int, KXMesh**) {
  GuardVoid("KXRefreshSurface", [] { NotAvailable("KXRefreshSurface"); });
}

ODONTEX_API int KXDebugAPI_GetCompleteMesh(int, KXMesh**) {
  return Guard("KXDebugAPI_GetCompleteMesh", 0, [] { return NotAvailable("KXDebugAPI_GetCompleteMesh", 0); });
}

ODONTEX_API void KXSetHoleColor(int, int, int) {
  GuardVoid("KXSetHoleColor", [] { NotAvailable("KXSetHoleColor"); });
}

ODONTEX_API int KXCalculateImageGrayValue(const KXImage*, const KXFrameInfo*, int*) {
  return Guard("KXCalculateImageGrayValue", 0, [] { return NotAvailable("KXCalculateImageGrayValue", 0); });
}

}  // extern "C"

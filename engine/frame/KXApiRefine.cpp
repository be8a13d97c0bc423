// Refine jobs and their results.
#include "engine/frame/ExportGuard.h"
#include "engine/frame/Odontex.h"

using quarra::Guard;
using quarra::GuardVoid;
using quarra::NotAvailable;

extern "C" {

ODONTEX_API int KXInitRefine(void) {
  return Guard("KXInitRefine", 0, [] { return NotAvailable("KXInitRefine", 0); });
}

ODONTEX_API int KXStartRefine(const KXCatalog*, const KXRefineType*, int, void (*)(int), int, int) {
  return Guard("KXStartRefine", 0, [] { return NotAvailable("KXStartRefine", 0); });
}

ODONTEX_API int KXStopRefine(void) {
  return Guard("KXStopRefine", 0, [] { return NotAvailable("KXStopRefine", 0); });
}

ODONTEX_API int KXGetRefinedMesh(int, KXMesh**) {
  return Guard("KXGetRefinedMesh", 0, [] { return NotAvailable("KXGetRefinedMesh", 0); });
}

ODONTEX_API int KXUpdateTextureImages(int, int, int, int, int) {
  return Guard("KXUpdateTextureImages", 0, [] { return NotAvailable("KXUpdateTextureImages", 0); });
}

}  // extern "C"

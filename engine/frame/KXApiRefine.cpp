// Refine jobs and their results.
#include "engine/frame/ExportGuard.h"
#include "engine/frame/Odontex.h"

using quarra::NotAvailable;

extern "C" {

ODONTEX_API int KXInitRefine(void) {
  return NotAvailable("KXInitRefine", 0);
}

ODONTEX_API int KXStartRefine(const KXCatalog*, const KXRefineType*, int, void (*)(int), int, int) {
  return NotAvailable("KXStartRefine", 0);
}

ODONTEX_API int KXStopRefine(void) {
  return NotAvailable("KXStopRefine", 0);
}

ODONTEX_API int KXGetRefinedMesh(int, KXMesh**) {
  return NotAvailable("KXGetRefinedMesh", 0);
}

ODONTEX_API int KXUpdateTextureImages(int, int, int, int, int) {
  return NotAvailable("KXUpdateTextureImages", 0);
}

}  // extern "C"

// Catalogs and the saved scan data of the cache.
#include "engine/frame/ExportGuard.h"
#include "engine/frame/Odontex.h"

using quarra::Guard;
using quarra::GuardVoid;
using quarra::NotAvailable;

extern "C" {

ODONTEX_API KXReturnType KXClearCatalog(int) {
  return Guard("KXClearCatalog", 0, [] { return NotAvailable("KXClearCatalog", 0); });
}

ODONTEX_API KXReturnType KXCopyScanData(int, int) {
  return Guard("KXCopyScanData", 0, [] { return NotAvailable("KXCopyScanData", 0); });
}

ODONTEX_API void KXSwapCatalog(int, int) {
  GuardVoid("KXSwapCatalog", [] { NotAvailable("KXSwapCatalog"); });
}

ODONTEX_API int KXEraseSavedModels(void) {
  return Guard("KXEraseSavedModels", 0, [] { return NotAvailable("KXEraseSavedModels", 0); });
}

ODONTEX_API KXReturnType KXWriteScanData(void) {
  return Guard("KXWriteScanData", 0, [] { return NotAvailable("KXWriteScanData", 0); });
}

ODONTEX_API KXReturnType KXReadScanData(void) {
  return Guard("KXReadScanData", 0, [] { return NotAvailable("KXReadScanData", 0); });
}

ODONTEX_API KXReturnType KXReadCatalog(int) {
  return Guard("KXReadCatalog", 0, [] { return NotAvailable("KXReadCatalog", 0); });
}

ODONTEX_API int KXGetCatalogsInScanData(int*, int*) {
  return Guard("KXGetCatalogsInScanData", 0, [] { return NotAvailable("KXGetCatalogsInScanData", 0); });
}

}  // extern "C"

// Catalogs and the saved scan data of the cache.
#include "engine/frame/ExportGuard.h"
#include "engine/frame/Odontex.h"

using quarra::NotAvailable;

extern "C" {

ODONTEX_API KXReturnType KXClearCatalog(int) {
  return NotAvailable("KXClearCatalog", 0);
}

ODONTEX_API KXReturnType KXCopyScanData(int, int) {
  return NotAvailable("KXCopyScanData", 0);
}

ODONTEX_API void KXSwapCatalog(int, int) {
  NotAvailable("KXSwapCatalog");
}

ODONTEX_API int KXEraseSavedModels(void) {
  return NotAvailable("KXEraseSavedModels", 0);
}

ODONTEX_API KXReturnType KXWriteScanData(void) {
  return NotAvailable("KXWriteScanData", 0);
}

ODONTEX_API KXReturnType KXReadScanData(void) {
  return NotAvailable("KXReadScanData", 0);
}

ODONTEX_API KXReturnType KXReadCatalog(int) {
  return NotAvailable("KXReadCatalog", 0);
}

ODONTEX_API int KXGetCatalogsInScanData(int*, int*) {
  return NotAvailable("KXGetCatalogsInScanData", 0);
}

}  // extern "C"

// Catalogs and the saved scan data of the cache.
#include <algorithm>
#include <mutex>
#include <vector>

#include "engine/core/util/Log.h"
#include "engine/frame/ExportGuard.h"
#include "engine/frame/Odontex.h"

using quarra::NotAvailable;

extern "C" {

// Clears, copies, swaps, saves and reloads catalogs by passing each request to the current engine.
// The exports that clear, copy, erase, write or read hold the API mutex during the engine call,
// taken inside WithEngine. Results of the engine are handed on as they are, except in
// KXClearCatalog, which reports 1 once both of its steps have run, and KXGetCatalogsInScanData,
// which reports the number of ids through count.
ODONTEX_API KXReturnType KXClearCatalog(int catalog) {
  return quarra::Guard("KXClearCatalog", 0, [&] {
    return quarra::WithEngine("KXClearCatalog", 0, [&](quarra::QuarraAlgorithm& engine) {
      QLOG_INFO("Prepare to clear {} data", catalog);
      std::lock_guard lock(quarra::ApiMutex());
      engine.ClearCatalogPermanently(catalog);
      engine.EraseCatalogCache(catalog);
      QLOG_INFO("Clear {} data done", catalog);
      return 1;
    });
  });
}

ODONTEX_API KXReturnType KXCopyScanData(int base, int restorative) {
  // The value given for the guarded cases is -1 here, while the other exports of this group with a
  // result use 0.
  return quarra::Guard("KXCopyScanData", -1, [&] {
    return quarra::WithEngine("KXCopyScanData", -1, [&](quarra::QuarraAlgorithm& engine) {
      std::lock_guard lock(quarra::ApiMutex());
      return engine.CopyRestorativeCatalog(base, restorative);
    });
  });
}

ODONTEX_API void KXSwapCatalog(int a, int b) {
  quarra::GuardVoid("KXSwapCatalog", [&] {
    quarra::WithEngine("KXSwapCatalog", [&](quarra::QuarraAlgorithm& engine) { engine.SwapCatalogs(a, b); });
  });
}

ODONTEX_API int KXEraseSavedModels(void) {
  return quarra::Guard("KXEraseSavedModels", 0, [] {
    return quarra::WithEngine("KXEraseSavedModels", 0, [](quarra::QuarraAlgorithm& engine) {
      std::lock_guard lock(quarra::ApiMutex());
      return engine.EraseSavedModels();
    });
  });
}

ODONTEX_API KXReturnType KXWriteScanData(void) {
  return quarra::Guard("KXWriteScanData", 0, [] {
    return quarra::WithEngine("KXWriteScanData", 0, [](quarra::QuarraAlgorithm& engine) {
      QLOG_INFO("Write scan data ...");
      std::lock_guard lock(quarra::ApiMutex());
      const int result = engine.WriteScanData();
      // Only 1 is logged as a success; the host receives the number itself.
      QLOG_INFO("Write scan data {} ({})", result == 1 ? "SUCCESS" : "FAILURE", result);
      return result;
    });
  });
}

ODONTEX_API KXReturnType KXReadScanData(void) {
  return quarra::Guard("KXReadScanData", 0, [] {
    return quarra::WithEngine("KXReadScanData", 0, [](quarra::QuarraAlgorithm& engine) {
      QLOG_INFO("Read scan data ...");
      std::lock_guard lock(quarra::ApiMutex());
      const int result = engine.ReadScanData();
      QLOG_INFO("Read scan data {} ({})", result == 1 ? "SUCCESS" : "FAILURE", result);
      return result;
    });
  });
}

ODONTEX_API KXReturnType KXReadCatalog(int catalog) {
  return quarra::Guard("KXReadCatalog", 0, [&] {
    return quarra::WithEngine("KXReadCatalog", 0, [&](quarra::QuarraAlgorithm& engine) {
      std::lock_guard lock(quarra::ApiMutex());
      return engine.ReadCatalog(catalog);
    });
  });
}

// Count is the capacity of ids on entry and the number of catalogs found on return. With three
// catalogs and a capacity of 2 nothing is copied, count becomes 3 and the result is still 1, so
// the host has to compare the counts. A second call with room for 3 copies the ids. Passing null
// ids just asks for the number.
ODONTEX_API int KXGetCatalogsInScanData(int* ids, int* count) {
  return quarra::Guard("KXGetCatalogsInScanData", 0, [&] {
    return quarra::WithEngine("KXGetCatalogsInScanData", 0, [&](quarra::QuarraAlgorithm& engine) {
      const std::vector<int> found = engine.GetCatalogsInScanData();
      const int n = static_cast<int>(found.size());
      // Without a count there is no capacity to trust: nothing is copied.
      if (ids != nullptr && count != nullptr && *count >= n) {
        std::copy(found.begin(), found.end(), ids);
        // The calibration is reloaded only when ids are really delivered, not when the host merely
        // asks for their number. An empty result with a valid buffer also gets here, since any
        // capacity from 0 up is enough.
        engine.ReloadCalibration();
      }
      if (count != nullptr) *count = n;
      return 1;
    });
  });
}

}  // extern "C"

// Calibration, parameter presets, modes and colour correction.
#include <mutex>

#include "engine/core/config/ParameterManager.h"
#include "engine/frame/ExportGuard.h"
#include "engine/frame/Odontex.h"
#include "engine/imaging/preparation/ColorCorrection.h"

using quarra::Guard;
using quarra::GuardVoid;
using quarra::NotAvailable;

extern "C" {

ODONTEX_API KXReturnType KXUpdateCalibParams(void) {
  return Guard("KXUpdateCalibParams", 0, [] {
    return quarra::WithEngine("KXUpdateCalibParams", 0, [](quarra::QuarraAlgorithm& engine) {
      std::lock_guard lock(quarra::ApiMutex());
      return engine.ReadCalibrationFile();
    });
  });
}

// The scan settings live in the process-wide parameter manager and need no engine;
// the int setters return 1 when their presets ran, 0 when the records are not bound
// yet (the setting is kept for the next presets).
ODONTEX_API void KXSetAIMode(int mode) {
  GuardVoid("KXSetAIMode", [mode] { quarra::ParameterManager::Instance().SetAIMode(mode); });
}

ODONTEX_API int KXSetTipType(int tipType) {
  return Guard("KXSetTipType", 0, [tipType] { return quarra::ParameterManager::Instance().SetTipType(tipType); });
}

ODONTEX_API int KXSetApertureType(int apertureType) {
  return Guard("KXSetApertureType", 0, [apertureType] {
    return quarra::ParameterManager::Instance().UpdateParamsForRangeImage(apertureType) ? 1 : 0;
  });
}

ODONTEX_API int KXSetCurrentScanEnv(int environment) {
  return Guard("KXSetCurrentScanEnv", 0,
               [environment] { return quarra::ParameterManager::Instance().SetScanEnv(environment); });
}

ODONTEX_API void KXCorrectColorImage(unsigned char* image, int width, int height, int bytesPerPixel) {
  GuardVoid("KXCorrectColorImage", [&] {
    quarra::ColorCorrection::CorrectBuffer(image, width, height, bytesPerPixel);
  });
}

}  // extern "C"

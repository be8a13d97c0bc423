// Calibration, parameter presets, modes and colour correction.
#include "engine/frame/ExportGuard.h"
#include "engine/frame/Odontex.h"
#include "engine/imaging/ColorCorrection.h"

using quarra::Guard;
using quarra::GuardVoid;
using quarra::NotAvailable;

extern "C" {

ODONTEX_API KXReturnType KXUpdateCalibParams(void) {
  return Guard("KXUpdateCalibParams", 0, [] { return NotAvailable("KXUpdateCalibParams", 0); });
}

ODONTEX_API void KXSetAIMode(int) {
  GuardVoid("KXSetAIMode", [] { NotAvailable("KXSetAIMode"); });
}

ODONTEX_API int KXSetTipType(int) {
  return Guard("KXSetTipType", 0, [] { return NotAvailable("KXSetTipType", 0); });
}

ODONTEX_API int KXSetApertureType(int) {
  return Guard("KXSetApertureType", 0, [] { return NotAvailable("KXSetApertureType", 0); });
}

ODONTEX_API int KXSetCurrentScanEnv(int) {
  return Guard("KXSetCurrentScanEnv", 0, [] { return NotAvailable("KXSetCurrentScanEnv", 0); });
}

ODONTEX_API void KXCorrectColorImage(unsigned char* image, int width, int height, int bytesPerPixel) {
  GuardVoid("KXCorrectColorImage", [&] {
    quarra::ColorCorrection::CorrectBuffer(image, width, height, bytesPerPixel);
  });
}

}  // extern "C"

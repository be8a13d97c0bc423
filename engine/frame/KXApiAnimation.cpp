// Pose animation between two end poses.
#include "engine/frame/ExportGuard.h"
#include "engine/frame/Odontex.h"

using quarra::Guard;
using quarra::GuardVoid;
using quarra::NotAvailable;

extern "C" {

ODONTEX_API bool KXInitializeAnimationMatrix(const float*, const float*) {
  return Guard("KXInitializeAnimationMatrix", false, [] { return NotAvailable("KXInitializeAnimationMatrix", false); });
}

ODONTEX_API int KXComputeAnimationMatrix(double, float*) {
  return Guard("KXComputeAnimationMatrix", 0, [] { return NotAvailable("KXComputeAnimationMatrix", 0); });
}

}  // extern "C"

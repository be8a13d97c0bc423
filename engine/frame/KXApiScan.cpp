// Scanning and the live surface.
#include "engine/core/util/Log.h"
#include "engine/frame/ExportGuard.h"
#include "engine/frame/Odontex.h"
#include "engine/imaging/RangeImaging.h"

using quarra::Guard;
using quarra::NotAvailable;

extern "C" {

ODONTEX_API KXReturnType KXScan(const KXImage*, const KXFrameInfo*, float*) {
  return NotAvailable("KXScan", 0);
}

ODONTEX_API void KXStartScan(int) {
  NotAvailable("KXStartScan");
}

ODONTEX_API void KXStopScan(int) {
  NotAvailable("KXStopScan");
}

ODONTEX_API void KXRefreshSurface(int, KXMesh**) {
  NotAvailable("KXRefreshSurface");
}

ODONTEX_API int KXDebugAPI_GetCompleteMesh(int, KXMesh**) {
  return NotAvailable("KXDebugAPI_GetCompleteMesh", 0);
}

ODONTEX_API void KXSetHoleColor(int, int, int) {
  NotAvailable("KXSetHoleColor");
}

// Takes no API mutex: the frame list is this call's own.
ODONTEX_API int KXCalculateImageGrayValue(const KXImage* images, const KXFrameInfo* info, int* gray) {
  return Guard("KXCalculateImageGrayValue", 0, [&] {
    if (images == nullptr || info == nullptr || gray == nullptr) return 0;
    const int count = info->image_count;
    if (count < 0 || count > KX_FRAME_IMAGE_COUNT) {
      QLOG_ERROR("KXCalculateImageGrayValue: image count {} outside 0..{}", count, KX_FRAME_IMAGE_COUNT);
      return 0;
    }
    return quarra::WithEngine("KXCalculateImageGrayValue", 0, [&](quarra::QuarraAlgorithm&) {
      quarra::FrameBuffers frame(static_cast<std::size_t>(count));
      for (int i = 0; i < count; ++i) {
        const std::size_t size = images[i].size > 0 ? static_cast<std::size_t>(images[i].size) : 0;
        frame[i] = {size > 0 ? images[i].data : nullptr, size};
      }
      *gray = frame.empty() ? 0 : static_cast<int>(quarra::RangeImaging::CalculateGrayValue(frame));
      return 1;
    });
  });
}

}  // extern "C"

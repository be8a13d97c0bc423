// Refine jobs and their results.
#include "engine/frame/ExportGuard.h"
#include "engine/frame/Odontex.h"
#include "engine/frame/QuarraAlgorithm.h"

using quarra::Guard;
using quarra::NotAvailable;
using quarra::WithEngine;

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

// The first argument keeps the holes as they are; the others are used as single bytes.
// Every stored catalog is re-rendered.
ODONTEX_API int KXUpdateTextureImages(int keepHoles, int r, int g, int b, int greyscale) {
  return Guard("KXUpdateTextureImages", 0, [&] {
    return WithEngine("KXUpdateTextureImages", 0, [&](quarra::QuarraAlgorithm& engine) {
      const auto& store = engine.TextureManager();
      if (!store) return NotAvailable("KXUpdateTextureImages", 0);
      const quarra::Rgb colour{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                               static_cast<std::uint8_t>(b)};
      return store->UpdateTextureImages(keepHoles != 0, colour, static_cast<std::uint8_t>(greyscale) != 0) ? 1 : 0;
    });
  });
}

}  // extern "C"

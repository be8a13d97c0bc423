/*
 * Computes the jaws' standard directions once, stores them in the catalogs and drops kept state
 * when a catalog changes. The done flags decide whether later calls reuse results, so ClearCatalog
 * has to reset them together with the clouds and grids that depend on the changed jaw.
 */
#include "engine/finishing/bite/BiteRecognize.h"

#include "engine/finishing/direction/MeshDirectionAdjust.h"

namespace quarra {

std::int32_t BiteRecognize::ComputeDirections(BiteCatalogs& catalogs) {
  if (directionDone) return 3;
  std::int32_t result = 3;
  MeshDirectionAdjust adjust;
  // A missing jaw keeps its bit: a failed upper jaw gives 1, a failed lower jaw 2, and both
  // failing give 0.
  if (catalogs.Exists(kUpperJaw) &&
      !adjust.Compute(kUpperJaw, catalogs.DirectionViews(kUpperJaw), upperDirection, upperDirectionScore))
    result &= ~2;
  if (catalogs.Exists(kLowerJaw) &&
      !adjust.Compute(kLowerJaw, catalogs.DirectionViews(kLowerJaw), lowerDirection, lowerDirectionScore))
    result &= ~1;
  directionDone = true;
  return result;
}

std::int32_t BiteRecognize::ComputeDirectionsOnly(BiteCatalogs& catalogs, Matrix4x4& upperOut, Matrix4x4& lowerOut) {
  directionDone = false;
  const std::int32_t result = ComputeDirections(catalogs);
  upperOut = upperDirection;
  lowerOut = lowerDirection;
  if (result > 0) ApplyDirections(catalogs);
  return result;
}

void BiteRecognize::ApplyDirections(BiteCatalogs& catalogs) {
  if (catalogs.Exists(kUpperJaw)) {
    catalogs.SetDirection(kUpperJaw, upperDirection, upperDirectionScore);
    // An implant catalog shares its jaw's direction and is skipped when that jaw is missing.
    if (catalogs.Exists(kUpperImplant)) catalogs.SetDirection(kUpperImplant, upperDirection, upperDirectionScore);
  }
  if (catalogs.Exists(kLowerJaw)) {
    catalogs.SetDirection(kLowerJaw, lowerDirection, lowerDirectionScore);
    if (catalogs.Exists(kLowerImplant)) catalogs.SetDirection(kLowerImplant, lowerDirection, lowerDirectionScore);
  }
}

void BiteRecognize::ClearCatalog(int id) {
  if (id == kLowerJaw || id == kUpperJaw) {
    directionDone = false;
    biteDone = false;
    // The grids are built from the jaw clouds, so both go together; keeping one would mix old and
    // new geometry.
    upperGrid.reset();
    lowerGrid.reset();
    upperCloud.reset();
    lowerCloud.reset();
  } else if (id != kLowerImplant && id != kUpperImplant) {
    biteDone = false;
  }
}

}  // namespace quarra

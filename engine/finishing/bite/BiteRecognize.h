#pragma once
// The bite registration object of the engine: the jaws' standard poses (direction
// transforms and scores) and the state kept between registrations (the done flags, the
// jaw grids and clouds made once). `BiteCatalogs` is what it reads and writes of the
// engine's catalogs; the engine frame answers it.
#include <cstdint>
#include <memory>

#include "engine/core/cloud/PtCloud.h"
#include "engine/core/geometry/Matrix4x4.h"
#include "engine/finishing/bite/JawGrid.h"
#include "engine/finishing/direction/ArchViewSource.h"

namespace quarra {

class BiteCatalogs {
 public:
  virtual ~BiteCatalogs() = default;
  virtual bool Exists(int id) const = 0;
  // The catalog's views as the direction adjustment reads them; null without the
  // catalog. Valid until the next call.
  virtual const ArchViewSource* DirectionViews(int id) = 0;
  // Stores a direction transform and score in the catalog (nothing without it).
  virtual void SetDirection(int id, const Matrix4x4& transform, float score) = 0;
};

class BiteRecognize {
 public:
  static constexpr int kLowerJaw = 0, kUpperJaw = 1, kLowerImplant = 3, kUpperImplant = 4;

  // 3 at once after an earlier run; otherwise the direction adjustment of the upper and
  // then the lower jaw (one adjustment object, each jaw only when it exists). Bit 1 is
  // cleared only when the upper computation ran and failed, bit 0 likewise for the lower.
  std::int32_t ComputeDirections(BiteCatalogs& catalogs);
  // A new computation whatever ran before; the two transforms out, and stored in the
  // catalogs when the result is above 0.
  std::int32_t ComputeDirectionsOnly(BiteCatalogs& catalogs, Matrix4x4& upperOut, Matrix4x4& lowerOut);
  // Each existing jaw, and its implant catalog when present, receives its direction.
  void ApplyDirections(BiteCatalogs& catalogs);
  void ResetBite() { biteDone = false; }
  // A jaw that changed (0 or 1) loses everything made from it: both directions are
  // computed again, the registration runs in full, and the jaw clouds and grids are
  // made afresh. Implant catalogs (3, 4) change nothing here; any other catalog (a
  // bite) only makes the next registration run in full.
  void ClearCatalog(int id);

  bool directionDone = false;
  bool biteDone = false;
  Matrix4x4 upperDirection, lowerDirection;
  float upperDirectionScore = 0.0f, lowerDirectionScore = 0.0f;
  std::unique_ptr<JawGrid> upperGrid, lowerGrid;
  BiteGridParameters gridParameters;
  std::shared_ptr<PtCloud> lowerCloud, upperCloud;
};

}  // namespace quarra

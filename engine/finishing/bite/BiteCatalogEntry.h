#pragma once
// One catalog as the bite equations see it: its parameter block, its points in the
// common frame, a registration pose, the centre its rigid correction turns about and
// the operator's contact points. `BiteCatalog` is what the bite code reads of the
// catalog itself; the engine frame answers it from its grouped views.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/core/cloud/PtCloud.h"
#include "engine/core/geometry/Matrix4x4.h"
#include "engine/core/numerics/TVector.h"

namespace quarra {

class BiteCatalog {
 public:
  virtual ~BiteCatalog() = default;
  // The catalog's pose in the common frame.
  virtual Matrix4x4 GetPose() const = 0;
  // Sum and count of the positions of all views' points, as the views store them.
  virtual void SumViewPoints(double sum[3], std::int64_t& count) const = 0;
};

using BitePoint = std::array<float, 3>;

struct BiteCatalogEntry {
  std::int32_t index = 0;                 // parameter block: 6 values from 6 × index
  const BiteCatalog* views = nullptr;     // not owned
  PtCloud* cloud = nullptr;               // not owned; common frame
  Matrix4x4 pose;                         // a bite catalog's registration to its jaw
  BitePoint centre{0.0f, 0.0f, 0.0f};
  std::vector<BitePoint> contactPoints;   // common frame
};

struct BiteCorrespondence {
  float source[3];
  float target[3];
  float transformed[3];
  float weight;
};
static_assert(sizeof(BiteCorrespondence) == 10 * sizeof(float));

// The rigid correction of the entry's block (rx, ry, rz, tx, ty, tz) about its centre:
// T(c) · Rx(3 rx) · Ry(3 ry) · Rz(3 rz) · T(t) · T(-c), angles in degrees (one unit of a
// rotation is 3°). A block beyond the vector gives the identity.
Matrix4x4 BuildTransform(const Algebra::TVector<double>& x, const BiteCatalogEntry& entry);

// The mean of the catalog's view points (count taken as 1 when there are none); the
// centre is left alone without a catalog.
void ComputeEntryCentre(BiteCatalogEntry& entry);

}  // namespace quarra

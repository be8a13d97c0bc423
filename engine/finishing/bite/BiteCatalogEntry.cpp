/*
 * Turns an entry's six parameters into a rigid matrix about its centre, which ComputeEntryCentre
 * sets to the mean of the catalog's points.
 */
#include "engine/finishing/bite/BiteCatalogEntry.h"

namespace quarra {

Matrix4x4 BuildTransform(const Algebra::TVector<double>& x, const BiteCatalogEntry& entry) {
  Matrix4x4 m;
  const std::uint32_t k = 6u * static_cast<std::uint32_t>(entry.index);
  // The sign is tested as well because a negative index wraps to a large unsigned k. Index 2 reads
  // values 12 to 17 and needs a vector of at least 18.
  if (entry.index < 0 || k + 6 > x.Size()) return m;
  const BitePoint& c = entry.centre;
  m.Translate(c[0], c[1], c[2]);
  m.Rotate(3.0f * static_cast<float>(x.Get(k)), 1.0f, 0.0f, 0.0f);
  m.Rotate(3.0f * static_cast<float>(x.Get(k + 1)), 0.0f, 1.0f, 0.0f);
  m.Rotate(3.0f * static_cast<float>(x.Get(k + 2)), 0.0f, 0.0f, 1.0f);
  m.Translate(static_cast<float>(x.Get(k + 3)), static_cast<float>(x.Get(k + 4)), static_cast<float>(x.Get(k + 5)));
  m.Translate(-c[0], -c[1], -c[2]);
  return m;
}

void ComputeEntryCentre(BiteCatalogEntry& entry) {
  if (entry.views == nullptr) return;
  double sum[3] = {0.0, 0.0, 0.0};
  std::int64_t count = 0;
  entry.views->SumViewPoints(sum, count);
  const double n = count == 0 ? 1.0 : static_cast<double>(count);
  for (int k = 0; k < 3; ++k) entry.centre[k] = static_cast<float>(sum[k] / n);
}

}  // namespace quarra

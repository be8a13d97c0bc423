/*
 * Samples one jaw's cloud, looks up each sample's distance in the other jaw's grid and gives the
 * chosen samples one common residual. BuildCorrespondences must come first, as it fixes the
 * samples, the residual slots and the mask. ComputeResiduals honours the mask, and
 * UpdatePenetrationMask narrows it from the residuals just computed.
 */
#include "engine/finishing/bite/JawIntersectionEquations.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace quarra {

JawIntersectionEquations::JawIntersectionEquations(const BiteCatalogEntry& first, const BiteCatalogEntry& second,
                                                   const JawGrid* grid)
    : BiteEquations(first, second), grid_(grid) {}

void JawIntersectionEquations::BuildCorrespondences(uint32_t n) {
  TEquationsQuadsum<double>::BuildCorrespondences(n);
  const std::vector<Point*>* points = first_.cloud ? &first_.cloud->GetPoints() : nullptr;
  if (grid_ != nullptr && points != nullptr && !points->empty()) {
    std::size_t count = 0;
    for (const Point* p : *points) count += p != nullptr;
    // Integer division: 250000 points give a stride of 25, while 50000 would give 5 and are held
    // at 10, leaving 5000 samples. Fewer than 10 points leave none.
    const std::size_t stride = count / kSampleCount > 10 ? count / kSampleCount : 10;
    std::size_t counter = 0;
    for (const Point* p : *points) {
      if (p == nullptr || ++counter < stride) continue;
      counter = 0;
      BiteCorrespondence c{};
      c.source[0] = p->x, c.source[1] = p->y, c.source[2] = p->z;
      correspondences_.push_back(c);
    }
    if (correspondences_.size() > kSampleCount) {
      // Rounding the stride down can leave too many samples: 259999 points at stride 25 give
      // 10399. The seed differs between runs, so the chosen subset is not repeatable.
      std::random_device device;
      std::mt19937 generator(device());
      std::shuffle(correspondences_.begin(), correspondences_.end(), generator);
      correspondences_.resize(kSampleCount);
    }
  } else {
    std::printf("JawIntersectionEquations::BuildCorrespondences: [BUG] need to initialize first\n");
  }
  residuals.Resize(kSampleCount);
  residuals.SetZero();
  mask_.assign(kSampleCount, 1);
  UpdateModel();
}

void JawIntersectionEquations::ComputeResiduals() {
  if (residualsReady) return;
  UpdateModel();
  residuals.SetZero();
  const std::size_t m = std::min<std::size_t>(correspondences_.size(), std::min(mask_.size(), std::size_t{residuals.Size()}));
  std::vector<float> v(m);
  std::vector<float> nonZero;
  nonZero.reserve(m);
  std::size_t penetrating = 0;
  for (std::size_t i = 0; i < m; ++i) {
    v[i] = DistanceAt(correspondences_[i].transformed);
    if (v[i] < 0.0f) ++penetrating;
    if (v[i] != 0.0f && mask_[i] == 1) nonZero.push_back(v[i]);
  }
  float q = Truncation();
  if (!nonZero.empty()) {
    // Index of the 0.5 percent quantile: 500 nonzero distances give k = 2, the third smallest;
    // under 200 it is the minimum. Zeros are left out because they may mean no data.
    const auto k = static_cast<std::size_t>(static_cast<float>(nonZero.size()) * 0.005f);
    std::nth_element(nonZero.begin(), nonZero.begin() + static_cast<std::ptrdiff_t>(k), nonZero.end());
    q = nonZero[k];
  }
  // Masked-out samples still count in this share. With 10000 samples, up to 10 penetrating ones
  // keep every unmasked sample active; from 11 on only the penetrating ones are.
  const double share = m == 0 ? 0.0 : static_cast<double>(penetrating) / static_cast<double>(m);
  for (std::size_t i = 0; i < m; ++i)
    if (mask_[i] == 1 && (share <= 0.001 || v[i] < 0.0f))
      residuals.At(static_cast<uint32_t>(i)) = static_cast<double>(q) * equationWeight;
  lastQuantile_ = q;
  residualsReady = true;
}

bool JawIntersectionEquations::UpdatePenetrationMask(double& quantile, std::int32_t& count) {
  std::fill(mask_.begin(), mask_.end(), std::uint8_t{1});
  ComputeResiduals();
  quantile = lastQuantile_;
  const std::size_t m = std::min<std::size_t>(correspondences_.size(), std::min(mask_.size(), std::size_t{residuals.Size()}));
  count = 0;
  for (std::size_t i = 0; i < m; ++i) count += residuals.Get(static_cast<uint32_t>(i)) != 0.0;
  // With truncation 0.8 the quantile must lie below -0.72. Otherwise the mask stays full, though
  // both outputs are already set.
  if (!(lastQuantile_ < -0.9 * Truncation())) return false;
  for (std::size_t i = 0; i < m; ++i)
    if (residuals.Get(static_cast<uint32_t>(i)) == 0.0) mask_[i] = 0;
  return true;
}

}  // namespace quarra

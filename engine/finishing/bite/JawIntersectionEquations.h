#pragma once
// How far the upper jaw (the first entry) sinks into the lower jaw (the second entry,
// whose grid is looked up): at most 10000 samples of the upper cloud, each looked up
// in the lower grid under the current corrections. When hardly any sample penetrates,
// every sample carries a low quantile of the distances (it pulls the jaws together);
// otherwise only the penetrating samples do (they push the jaws apart).
#include <cstdint>
#include <vector>

#include "engine/finishing/bite/BiteEquations.h"
#include "engine/finishing/bite/JawGrid.h"

namespace quarra {

class JawIntersectionEquations : public BiteEquations {
 public:
  static constexpr uint32_t kSampleCount = 10000;

  // The grid stays the caller's.
  JawIntersectionEquations(const BiteCatalogEntry& first, const BiteCatalogEntry& second, const JawGrid* grid);
  ~JawIntersectionEquations() override = default;

  // The framework's sizing, then every s-th point of the first cloud (s = N / 10000
  // when that exceeds 10, else 10), a random 10000 of them when there are more; the
  // residuals always number 10000 and the mask starts all set.
  void BuildCorrespondences(uint32_t n) override;
  void ComputeResiduals() override;
  // Every sample back in the mask, then the residuals; on deep penetration (a quantile
  // below -0.9 × truncation) the samples without a residual leave the mask (true).
  bool UpdatePenetrationMask(double& quantile, std::int32_t& count);

  const std::vector<std::uint8_t>& Mask() const { return mask_; }
  double LastQuantile() const { return lastQuantile_; }

 protected:
  float Truncation() const { return grid_ ? grid_->Truncation() : 0.0f; }
  float DistanceAt(const float p[3]) const { return grid_ ? grid_->SignedDistanceAt(p) : 0.0f; }

  const JawGrid* grid_;
  std::vector<std::uint8_t> mask_;
  double lastQuantile_ = 0.0;
};

}  // namespace quarra

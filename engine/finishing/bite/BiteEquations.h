#pragma once
// Point correspondences between a moving catalog's cloud (the first entry) and a
// reference cloud (the second entry), over the shared parameter vector of the bite
// refinement: residuals are the weighted differences of matched points once the two
// entries' corrections are applied. Only the two entries' blocks move its cost, so
// the data gradient is taken by forward differences over those twelve values.
#include <vector>

#include "engine/core/numerics/TEquationsQuadsum.h"
#include "engine/finishing/bite/BiteCatalogEntry.h"

namespace quarra {

class BiteEquations : public TEquationsQuadsum<double> {
 public:
  // Both entries are copied, contact points included.
  BiteEquations(const BiteCatalogEntry& first, const BiteCatalogEntry& second);
  ~BiteEquations() override = default;

  // The framework's sizing, then the matches of the first cloud in the second under
  // the catalogs' current poses and the entries' registration poses.
  void BuildCorrespondences(uint32_t n) override;
  void Clear() override;
  void UpdateModel() override;
  void ComputeResiduals() override;
  void ComputeDataGradient() override;

  void SetWeight(double w) {
    equationWeight = w;
    residualsReady = false;
  }

  const BiteCatalogEntry& First() const { return first_; }
  const BiteCatalogEntry& Second() const { return second_; }
  std::vector<BiteCorrespondence>& Correspondences() { return correspondences_; }
  const std::vector<BiteCorrespondence>& Correspondences() const { return correspondences_; }

  double equationWeight = 1.0;

 protected:
  BiteCatalogEntry first_;
  BiteCatalogEntry second_;
  std::vector<BiteCorrespondence> correspondences_;
};

}  // namespace quarra

#pragma once
// Pulls the operator's contact points of one jaw (the first entry) onto the other
// jaw's surface (whose grid is looked up): a sample at each contact point and one at
// each point of the jaw's cloud within 0.2 of it, weighted down with the distance.
// A sample that finds no surface (or sits exactly on it) carries the truncation.
#include <vector>

#include "engine/finishing/bite/JawIntersectionEquations.h"

namespace quarra {

class ContactEquations : public JawIntersectionEquations {
 public:
  static constexpr float kSampleRadius = 0.2f;

  ContactEquations(const BiteCatalogEntry& first, const BiteCatalogEntry& second, const JawGrid* grid);
  ~ContactEquations() override = default;

  void BuildCorrespondences(uint32_t n) override;
  void Clear() override;
  void ComputeResiduals() override;

  void BuildContactSamples();
  void ComputeContactDistances();
  // False without contact points; otherwise true when no sample lies near the other
  // jaw's surface (samples built afresh, at their contact positions).
  bool HasNoContact();

  const std::vector<double>& Distances() const { return distances_; }
  const std::vector<float>& Weights() const { return weights_; }

 private:
  std::vector<double> distances_;
  std::vector<BitePoint> contactPoints_;
  std::vector<float> weights_;
};

}  // namespace quarra

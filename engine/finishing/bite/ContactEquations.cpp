/*
 * Measures how far samples around one jaw's contact points lie from the other jaw's surface and
 * turns the distances into weighted residuals. BuildCorrespondences clears the old state, sizes
 * the framework, builds the samples and updates the model; ComputeResiduals then reads the grid at
 * the transformed positions. Samples, weights and distances are parallel arrays, so they must be
 * rebuilt together. HasNoContact replaces the current samples with fresh ones.
 */
#include "engine/finishing/bite/ContactEquations.h"

#include <cmath>
#include <cstdio>

namespace quarra {

// The contact points are copied here, so later changes to the entry's list do not reach this
// object.
ContactEquations::ContactEquations(const BiteCatalogEntry& first, const BiteCatalogEntry& second, const JawGrid* grid)
    : JawIntersectionEquations(first, second, grid), contactPoints_(first.contactPoints) {
  std::printf("ContactEquations set %d contact samples for eqIdx %d\n", static_cast<int>(contactPoints_.size()),
              first.index);
  Invalidate();
}

void ContactEquations::Clear() {
  distances_.clear();
  JawIntersectionEquations::Clear();
}

void ContactEquations::BuildCorrespondences(uint32_t n) {
  Clear();
  // Calls the framework's version directly, passing over the parent's, whose thinning of the cloud
  // and fixed residual count do not apply here.
  TEquationsQuadsum<double>::BuildCorrespondences(n);
  Invalidate();
  BuildContactSamples();
  UpdateModel();
}

void ContactEquations::BuildContactSamples() {
  if (grid_ == nullptr) {
    std::printf("ContactEquations::BuildCorrespondences: [BUG] need to check occGrid input\n");
    return;
  }
  correspondences_.clear();
  weights_.clear();
  correspondences_.reserve(100 * contactPoints_.size());
  weights_.reserve(100 * contactPoints_.size());
  auto add = [&](const float p[3], float weight) {
    BiteCorrespondence c{};
    for (int k = 0; k < 3; ++k) c.source[k] = c.transformed[k] = p[k];
    c.weight = weight;
    correspondences_.push_back(c);
    weights_.push_back(weight);
  };
  // Contact points come first, at full weight. A cloud point near two contact points is added once
  // for each, with its own weight each time.
  for (const BitePoint& p : contactPoints_) add(p.data(), 1.0f);
  if (first_.cloud != nullptr)
    for (const BitePoint& p : contactPoints_) {
      OctreeQuery query;
      query.centre = Point(p[0], p[1], p[2]);
      query.mode = 1;
      query.radius = kSampleRadius;
      query.squaredRadius = kSampleRadius * kSampleRadius;
      if (!first_.cloud->Search(query)) continue;
      for (std::int32_t i = 0; i < std::min(query.count, kOctreeMaxFound); ++i) {
        const Point* q = query.found[static_cast<std::size_t>(i)];
        if (q == nullptr) continue;
        const float d[3] = {q->x - p[0], q->y - p[1], q->z - p[2]};
        const float position[3] = {q->x, q->y, q->z};
        // The weight falls linearly from 1 at the contact point to 0 at the radius: 0.05 away
        // gives 1 - 0.05 / 0.2 = 0.75.
        add(position, 1.0f - std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) / kSampleRadius);
      }
    }
  residuals.Resize(static_cast<uint32_t>(correspondences_.size()));
  residuals.SetZero();
  Invalidate();
}

void ContactEquations::ComputeContactDistances() {
  distances_.resize(correspondences_.size());
  for (std::size_t i = 0; i < correspondences_.size(); ++i)
    distances_[i] = DistanceAt(correspondences_[i].transformed);
}

void ContactEquations::ComputeResiduals() {
  if (residualsReady) return;
  UpdateModel();
  residuals.SetZero();
  ComputeContactDistances();
  const float t = Truncation();
  const std::size_t m = std::min<std::size_t>({correspondences_.size(), weights_.size(), residuals.Size()});
  for (std::size_t i = 0; i < m; ++i) {
    const double d = distances_[i], w = weights_[i];
    // A distance of 0 also means that the grid has no data, so it must not count as a perfect fit:
    // with truncation 0.8 and weight 0.5 the sample yields 0.4 before the equation weight.
    const double e = std::fabs(d) > 1e-6 ? w * d : t * w;
    residuals.At(static_cast<uint32_t>(i)) = equationWeight * e;
  }
  residualsReady = true;
}

bool ContactEquations::HasNoContact() {
  if (contactPoints_.empty()) return false;
  BuildContactSamples();
  ComputeContactDistances();
  for (const double d : distances_)
    if (std::fabs(d) > 1e-6) return false;
  return true;
}

}  // namespace quarra

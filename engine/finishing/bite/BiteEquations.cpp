/*
 * Matches two point clouds once and then measures how far the matched points lie apart as the
 * shared parameters change. BuildCorrespondences finds the matches and sizes the residuals,
 * UpdateModel moves the source points by the current corrections, and ComputeResiduals turns the
 * distances into weighted values. The ready flags skip work already done, so whoever changes
 * parameters or weight has to invalidate them.
 */
#include "engine/finishing/bite/BiteEquations.h"

#include "engine/registration/icp/IcpRegistration.h"

namespace quarra {
namespace {

Matrix4x4 PoseOf(const BiteCatalogEntry& e) { return e.views ? e.views->GetPose() : Matrix4x4(); }

Matrix4x4 Inverted(Matrix4x4 m) {
  m.Invert();
  return m;
}

}  // namespace

BiteEquations::BiteEquations(const BiteCatalogEntry& first, const BiteCatalogEntry& second)
    : first_(first), second_(second) {}

void BiteEquations::Clear() {
  correspondences_.clear();
  TEquationsQuadsum<double>::Clear();
}

void BiteEquations::BuildCorrespondences(uint32_t n) {
  TEquationsQuadsum<double>::BuildCorrespondences(n);
  // H = T2 · inverse(P2) · P1 · inverse(T1)
  Matrix4x4 h = PoseOf(second_);
  // Read right to left: a point of the first cloud returns to catalog coordinates, passes through
  // the first registration pose and back out of the second, and lands where the second cloud lies.
  // The search thus starts from the registration, even if the catalogs' current poses say
  // otherwise.
  h.Multiply(Inverted(second_.pose));
  h.Multiply(first_.pose);
  h.Multiply(Inverted(PoseOf(first_)));
  if (first_.cloud != nullptr && second_.cloud != nullptr) {
    IcpRegistration search;
    std::vector<IcpCorrespondence> matches;
    search.CollectCorrespondences(*first_.cloud, *second_.cloud, h, 500, matches, true);
    correspondences_.reserve(matches.size());
    for (const IcpCorrespondence& m : matches) {
      if (m.source == nullptr || m.target == nullptr) continue;
      BiteCorrespondence c;
      c.source[0] = m.source->x, c.source[1] = m.source->y, c.source[2] = m.source->z;
      c.target[0] = m.target->x, c.target[1] = m.target->y, c.target[2] = m.target->z;
      h.TransformPoint(c.source[0], c.source[1], c.source[2], c.transformed);
      c.weight = m.weight;
      correspondences_.push_back(c);
    }
  }
  // The number of matches is known just now, so the size is set again: 200 matches give 600
  // residuals.
  residuals.Resize(static_cast<uint32_t>(3 * correspondences_.size()));
  residuals.SetZero();
  UpdateModel();
}

void BiteEquations::UpdateModel() {
  if (modelReady) return;
  // H served the search alone. The clouds already lie in the common frame, so here the sources
  // move by the two corrections and nothing else.
  Matrix4x4 t = Inverted(BuildTransform(x, second_));
  t.Multiply(BuildTransform(x, first_));
  for (BiteCorrespondence& c : correspondences_) t.TransformPoint(c.source[0], c.source[1], c.source[2], c.transformed);
  Invalidate();
  // Set after Invalidate so that the flag survives it.
  modelReady = true;
}

void BiteEquations::ComputeResiduals() {
  if (residualsReady) return;
  UpdateModel();
  residuals.SetZero();
  // The list can be changed from outside through Correspondences(), so the smaller count bounds
  // the loop; residuals beyond it stay 0.
  const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(correspondences_.size()), residuals.Size() / 3);
  for (uint32_t i = 0; i < n; ++i) {
    const BiteCorrespondence& c = correspondences_[i];
    for (uint32_t j = 0; j < 3; ++j)
      residuals.At(3 * i + j) = (static_cast<double>(c.transformed[j]) - c.target[j]) * c.weight * equationWeight;
  }
  residualsReady = true;
}

void BiteEquations::ComputeDataGradient() {
  const Vector x0 = x, dx0 = dx, mLx0 = mLx;
  const bool mLxReady0 = mLxReady, dxReady0 = dxReady;
  Evaluate();
  const double c0 = dataCost;
  const uint32_t n = x0.Size();
  Vector g(n);
  g.SetZero();
  for (const BiteCatalogEntry* e : {&second_, &first_}) {
    for (uint32_t j = 0; j < 6 && g.Size() == n; ++j) {
      // Block 2, for example, covers parameters 12 to 17. Blocks outside the vector are skipped
      // and their gradient stays 0.
      const uint32_t k = 6u * static_cast<uint32_t>(e->index) + j;
      if (e->index < 0 || k >= n) continue;
      x = x0;
      x.At(k) += eps;
      Invalidate();
      OnParametersChanged();
      Evaluate();
      // Divides by the step really taken, since adding eps to x rounds.
      g.At(k) = (dataCost - c0) / (x.Get(k) - x0.Get(k));
    }
  }
  Invalidate();
  x = x0;
  Evaluate();
  dx = dx0;
  mLx = mLx0;
  mLxReady = mLxReady0;
  dxReady = dxReady0;
  // mLx collects the negative gradient, hence the subtraction, on top of what it held on entry.
  for (uint32_t i = 0; i < std::min(g.Size(), mLx.Size()); ++i) mLx.At(i) -= g.Get(i);
}

}  // namespace quarra

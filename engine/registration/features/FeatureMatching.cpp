/*
 * Finds the rigid transform that carries one feature cloud onto another. FeatureCloud::Match pairs
 * each source feature with its nearest target descriptor, then searches back from the target to
 * drop pairs that do not hold in both directions. The survivors feed a consensus search:
 * EstimateRigidTransform turns three pairs into a candidate and CountInliers scores it against all
 * pairs. Threads keep their best candidate in their own Slot through Offer, and the slots are
 * merged at the end. Pair positions serve as random picks and triple ranks, so pair order must be
 * settled before the search starts.
 */
#include "engine/registration/features/FeatureMatching.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <omp.h>

#include <Eigen/Dense>

#include "engine/core/util/Log.h"
#include "engine/registration/features/FeatureCloud.h"

namespace quarra {

namespace {

float SquaredDistance(const Point& a, const Point& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// One consensus result per OpenMP thread. `order` breaks ties between equal scores:
// the draw number of the random search, the rank of the triple (a, b, c) of the
// exhaustive one; the smaller wins, so the result never depends on the thread count.
struct Slot {
  std::int32_t score = 0;
  std::int64_t order = 0;
  Matrix4x4 transform;
};

// A zero score is never stored: it cannot beat the initial 0, and a tie counts only when positive.
// A slot still at 0 therefore holds no usable transform.
void Offer(Slot& slot, std::int32_t score, std::int64_t order, const Matrix4x4& candidate) {
  if (score > slot.score || (score == slot.score && score > 0 && order < slot.order)) {
    slot.score = score;
    slot.order = order;
    slot.transform = candidate;
  }
}

// The next pick of a draw: truncate(float(state) * 2^-32 * P). The largest states
// round up to P, one past the last pair; such a pick is drawn again like a repeat.
std::int32_t Pick(std::uint32_t& state, std::int32_t count, const std::int32_t* earlier, int earlierCount) {
  for (;;) {
    // Unsigned wraparound is the modulus of this generator. From state 0 the next state is
    // 1013904223, which scales to about 0.236; with 30 pairs that gives 7.08, so pick 7. The loop
    // can only end when count exceeds the number of earlier picks.
    state = state * 1664525u + 1013904223u;
    const float x = static_cast<float>(state) * 2.3283064e-10f * static_cast<float>(count);
    const auto pick = static_cast<std::int32_t>(x);
    if (pick < 0 || pick >= count) continue;
    bool repeated = false;
    for (int i = 0; i < earlierCount; ++i) repeated = repeated || earlier[i] == pick;
    if (!repeated) return pick;
  }
}

}  // namespace

std::int32_t ExhaustiveLimitFor(std::int32_t ransacIterations) {
  // For 500 iterations, 15 pairs give 455 triples and 16 give 560, so the limit is 16. Above 1140,
  // the triples of 20 pairs, the result is 21.
  for (std::int64_t n = 15; n < 21; ++n)
    if (n * (n - 1) * (n - 2) / 6 >= ransacIterations) return static_cast<std::int32_t>(n);
  return 21;
}

// On false, transform keeps its old value. Only source distances are checked, against the squared
// limit 4.
bool EstimateRigidTransform(const FeaturePair& p1, const FeaturePair& p2, const FeaturePair& p3,
                            Matrix4x4& transform) {
  const FeaturePair* pairs[3] = {&p1, &p2, &p3};
  for (int i = 0; i < 3; ++i)
    if (!pairs[i]->source || !pairs[i]->target) return false;
  if (SquaredDistance(*p1.source, *p2.source) < 4.0f || SquaredDistance(*p1.source, *p3.source) < 4.0f ||
      SquaredDistance(*p2.source, *p3.source) < 4.0f)
    return false;
  Eigen::Vector3f cs = Eigen::Vector3f::Zero(), ct = Eigen::Vector3f::Zero();
  Eigen::Vector3f s[3], t[3];
  for (int i = 0; i < 3; ++i) {
    s[i] = {pairs[i]->source->x, pairs[i]->source->y, pairs[i]->source->z};
    t[i] = {pairs[i]->target->x, pairs[i]->target->y, pairs[i]->target->z};
    cs += s[i];
    ct += t[i];
  }
  const float third = 1.0f / 3.0f;
  cs *= third;
  ct *= third;
  Eigen::Matrix3f h = Eigen::Matrix3f::Zero();
  // Source times target transposed fixes the direction: v * u.transpose() then rotates source onto
  // target. Swapping the factors would yield the inverse rotation.
  for (int i = 0; i < 3; ++i) h += (s[i] - cs) * (t[i] - ct).transpose();
  const Eigen::JacobiSVD<Eigen::Matrix3f> svd(h, Eigen::ComputeFullU | Eigen::ComputeFullV);
  Eigen::Matrix3f v = svd.matrixV();
  const Eigen::Matrix3f u = svd.matrixU();
  // Opposite determinant signs mean the best fit is a reflection. Singular values come in
  // decreasing order, so flipping the last column restores a rotation at the least cost to the
  // fit.
  if (v.determinant() * u.determinant() < 0.0f) v.col(2) *= -1.0f;
  const Eigen::Matrix3f r = v * u.transpose();
  const Eigen::Vector3f translation = ct - r * cs;
  Matrix4x4 m;
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) m(row, col) = r(row, col);
    m(row, 3) = translation(row);
  }
  // Written as a negated comparison so that a NaN determinant is rejected too.
  if (!(std::fabs(m.Determinant() - 1.0f) <= 0.01f)) return false;
  transform = m;
  return true;
}

// Both ends of each pair are dereferenced unchecked, so pairs without a target must be removed
// beforehand.
std::int32_t CountInliers(const std::vector<FeaturePair>& pairs, const Matrix4x4& m, float inlierThreshold) {
  const float limit = inlierThreshold * inlierThreshold;
  std::int32_t count = 0;
  for (const FeaturePair& p : pairs) {
    const Point& s = *p.source;
    const Point& t = *p.target;
    const float x = m[0] * s.x + m[1] * s.y + m[2] * s.z + m[3] - t.x;
    const float y = m[4] * s.x + m[5] * s.y + m[6] * s.z + m[7] - t.y;
    const float z = m[8] * s.x + m[9] * s.y + m[10] * s.z + m[11] - t.z;
    if (!(limit > x * x + y * y + z * z)) continue;
    // Normals are rotated without the translation. For unit normals the dot product is the cosine
    // of their angle, and 0.5 is the cosine of 60 degrees.
    const float nx = m[0] * s.nx + m[1] * s.ny + m[2] * s.nz;
    const float ny = m[4] * s.nx + m[5] * s.ny + m[6] * s.nz;
    const float nz = m[8] * s.nx + m[9] * s.ny + m[10] * s.nz;
    if (nx * t.nx + ny * t.ny + nz * t.nz > 0.5f) ++count;
  }
  return count;
}

// The early false returns leave transform, score and the box untouched. After the search, score
// and the box are written even when the result is false.
bool FeatureCloud::Match(const FeatureCloud& target, Matrix4x4& transform, float& score, float* boxMin,
                         float* boxMax) const {
  if ((GetPointCount() > 0 && !HasIndex()) || (!target.HasIndex() && target.GetPointCount() == 0)) {
    QLOG_ERROR("FATAL ERROR : No feature is available");
    return false;
  }
  const FeatureCloudParameters& parameters = GetParameters();
  const FeatureSearchParameters exact;

  std::vector<FeatureFPFH*> sources;
  GetFeatures(sources);
  std::vector<FeaturePair> pairs(sources.size());
  const auto sourceCount = static_cast<std::int64_t>(sources.size());
#pragma omp parallel
  {
    FeatureMatchList found;
#pragma omp for schedule(dynamic)
    for (std::int64_t i = 0; i < sourceCount; ++i) {
      // Each iteration writes only its own element, so the threads need no lock. An unmatched pair
      // keeps a null target until the loop is over, because erasing here would shift elements
      // other threads use.
      pairs[i].source = sources[i];
      target.SearchFeatures(*sources[i], exact, 1, found);
      if (found.size() == 1 && found[0].second < parameters.maxFeatureDist) pairs[i].target = found[0].first;
    }
  }
  // remove_if keeps the order of the remaining pairs, which makes the later picks and ranks
  // independent of thread timing.
  auto dropEmpty = [&pairs] {
    pairs.erase(std::remove_if(pairs.begin(), pairs.end(), [](const FeaturePair& p) { return !p.target; }),
                pairs.end());
  };
  dropEmpty();
  if (pairs.size() < 3) return false;

  const auto forwardCount = static_cast<std::int64_t>(pairs.size());
#pragma omp parallel
  {
    FeatureMatchList found;
#pragma omp for schedule(dynamic)
    for (std::int64_t i = 0; i < forwardCount; ++i) {
      FeaturePair& pair = pairs[i];
      // The pair survives if the back search returns its own source, or if its distance is at most
      // 1.2 times that of the better source: 0.011 against 0.010 stays, 0.013 goes. Distances are
      // squared, so this allows about 9.5 percent in length.
      const float x = pair.source->Distance(*pair.target);
      SearchFeatures(*pair.target, exact, 1, found);
      if (found.empty()) {
        QLOG_ERROR("Feature not matched");
        pair.target = nullptr;
      } else if (found[0].first != pair.source && x > 1.2f * pair.source->Distance(*found[0].first)) {
        pair.target = nullptr;
      }
    }
  }
  dropEmpty();
  if (pairs.size() < 3) return false;
  const auto count = static_cast<std::int32_t>(pairs.size());

  std::vector<Slot> slots(static_cast<std::size_t>(std::max(omp_get_max_threads(), 1)));
  const float threshold = parameters.ransacInlierThreshold;
  auto slotOfThread = [&slots]() -> Slot& {
    const auto t = static_cast<std::size_t>(omp_get_thread_num());
    return slots[t < slots.size() ? t : 0];
  };
  if (count > ExhaustiveLimit()) {
    const std::int32_t draws = parameters.ransacIterations;
#pragma omp parallel for schedule(dynamic)
    for (std::int32_t i = 0; i < draws; ++i) {
      // Seeding with the draw number gives each draw the same picks whichever thread runs it.
      auto state = static_cast<std::uint32_t>(i);
      std::int32_t picks[3];
      for (int k = 0; k < 3; ++k) picks[k] = Pick(state, count, picks, k);
      Matrix4x4 candidate;
      std::int32_t candidateScore = 0;
      if (EstimateRigidTransform(pairs[picks[0]], pairs[picks[1]], pairs[picks[2]], candidate))
        candidateScore = CountInliers(pairs, candidate, threshold);
      // A failed estimate arrives with score 0, which Offer ignores.
      Offer(slotOfThread(), candidateScore, i, candidate);
    }
  } else {
#pragma omp parallel for schedule(dynamic)
    // Small values of a own far more triples (with 10 pairs, 36 for a = 0 and 1 for a = 7), hence
    // the dynamic schedule.
    for (std::int32_t a = 0; a < count; ++a) {
      Slot& slot = slotOfThread();
      for (std::int32_t b = a + 1; b < count; ++b)
        for (std::int32_t c = b + 1; c < count; ++c) {
          Matrix4x4 candidate;
          if (!EstimateRigidTransform(pairs[a], pairs[b], pairs[c], candidate)) continue;
          // Reading the triple as digits in base count makes ranks unique and ordered like the
          // loops: with 5 pairs, (0, 1, 2) gives 7 and (1, 2, 3) gives 38.
          const std::int64_t rank = (static_cast<std::int64_t>(a) * count + b) * count + c;
          Offer(slot, CountInliers(pairs, candidate, threshold), rank, candidate);
        }
    }
  }

  score = 0.0f;
  std::int64_t bestOrder = 0;
  for (const Slot& slot : slots) {
    if (slot.score <= 0) continue;
    // Repeats the tie rule of Offer across threads. Without it the winner would depend on which
    // thread handled which candidate.
    if (static_cast<float>(slot.score) > score || (static_cast<float>(slot.score) == score && slot.order < bestOrder)) {
      transform = slot.transform;
      score = static_cast<float>(slot.score);
      bestOrder = slot.order;
    }
  }

  // The box spans the untransformed source positions of all surviving pairs, not just the inliers.
  // Its start values presume coordinates between -1000 and 1000.
  if (boxMin && boxMax) {
    for (int k = 0; k < 3; ++k) {
      boxMin[k] = 1000.0f;
      boxMax[k] = -1000.0f;
    }
    for (const FeaturePair& p : pairs) {
      const float position[3] = {p.source->x, p.source->y, p.source->z};
      for (int k = 0; k < 3; ++k) {
        boxMin[k] = std::min(boxMin[k], position[k]);
        boxMax[k] = std::max(boxMax[k], position[k]);
      }
    }
  }

  if (std::isnan(transform[0])) {
    QLOG_ERROR("Invalid Matrix with score: {}", score);
    return false;
  }
  return score >= 3.0f;
}

}  // namespace quarra

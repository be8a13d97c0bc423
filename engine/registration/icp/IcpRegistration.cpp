/*
 * Aligns a source cloud to a target cloud by point-to-plane ICP. Register runs stages with growing
 * sample counts; each iteration pairs sampled source points with their nearest target points,
 * rejects large residuals, and solves a small linear system for a correction to the transform. The
 * current transform and the correspondence list are members shared by these steps, so
 * FindCorrespondences has to run before Step, and the error is measured on whatever pairs the last
 * search left. The correspondences point into both clouds, which therefore must not lose points
 * while the list is in use. Since this working state lives in the object, two registrations must
 * not run on one object at the same time.
 */
#include "engine/registration/icp/IcpRegistration.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/core/util/TaskPool.h"
#include "engine/registration/icp/SymmetricEigen.h"

namespace quarra {

namespace {

// (2.5 x 1.4826)^2: residuals beyond 2.5 robust standard deviations are cut.
constexpr float kResidualScale = 13.73818f;

void Apply(const Matrix4x4& m, const Point& p, float out[3]) { m.TransformPoint(p.x, p.y, p.z, out); }

// Squared distance along the target's normal, so sliding within the surface costs nothing: an
// offset of (3, 0, 0.2) against the normal (0, 0, 1) gives 0.04. Thresholds compared with it are
// squared distances too.
float PlaneResidual(const float position[3], const Point& target, const float* normal) {
  const float r = (position[0] - target.x) * normal[0] + (position[1] - target.y) * normal[1] +
                  (position[2] - target.z) * normal[2];
  return r * r;
}

// `query` is the caller's, reused from search to search: its result list is large, and
// a nearest search needs none of it cleared.
Point* Nearest(const PtCloud& cloud, float x, float y, float z, float radius, OctreeQuery& query) {
  query.centre = Point(x, y, z);
  query.mode = 0;
  query.radius = radius;
  query.squaredRadius = radius * radius;
  // The record is reused, so the result of the previous search has to be cleared.
  query.nearest = nullptr;
  if (!cloud.Search(query)) return nullptr;
  return query.nearest;
}

// Correspondences per task of the search (a pass has a few hundred to a few thousand):
// short tasks, so that a helper taken off the processor while it holds one keeps the
// run waiting seldom.
constexpr std::int64_t kSearchBlock = 8;

// The search record of the thread running a task. A nearest search reads and writes
// only its head, but a fresh record clears its 8 KB result list, some 7% of the
// registration's instructions at 8 correspondences a task; one record per thread, set
// up once, clears nothing.
OctreeQuery& ThreadQuery() {
  thread_local OctreeQuery query;
  return query;
}

// Sorted distinct residuals -> the rejection threshold.
float Threshold(std::vector<float>& residuals, float floor) {
  // Needs a sorted list that is not empty. The middle element stands for the median, the upper one
  // for an even count. The floor keeps a nearly perfect alignment, whose median is close to zero,
  // from rejecting good pairs.
  const float t = kResidualScale * residuals[residuals.size() / 2];
  return t < floor ? floor : t;
}

// Equal values count once, which shifts the median: {1, 1, 1, 4, 9} becomes {1, 4, 9} with median
// 4. Sorting comes first because std::unique only drops neighbours.
void SortDistinct(std::vector<float>& values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
}

}  // namespace

// Fills the correspondences for the current transform and returns the number of distinct residuals
// before outlier rejection, which can differ from the number of pairs kept. `oversampling` is read
// for this pass and updated for the next one.
std::int32_t IcpRegistration::FindCorrespondences(internal::SamplerBase& sampler, PtCloud& source, PtCloud& target,
                                                  std::int32_t samples, float& oversampling, bool mutual) {
  correspondences.clear();
  passes_.push_back(samples);
  if (target.GetPointCount() == 0) return 0;
  const auto count = static_cast<std::int32_t>(static_cast<float>(samples) * oversampling);
  Matrix4x4 inverse = transform;
  inverse.Invert();

  SampleList& drawn = drawn_;
  sampler.Sample(count, drawn);
  // The list was cleared above, so every entry is built anew and no target from the previous pass
  // survives.
  correspondences.resize(drawn.size());
  sampledInverseMass = 0.0f;
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    correspondences[i].source = drawn[i].first;
    correspondences[i].mass = drawn[i].second;
    // Sums over all drawn points, including those rejected later; Register divides by it to get
    // the inlier ratio. Points without mass are left out to avoid a division by zero.
    if (drawn[i].second > 0.0f) sampledInverseMass += 1.0f / drawn[i].second;
  }

  const float radius = maxCorrespondenceDistance;
  const auto n = static_cast<std::int64_t>(correspondences.size());
  // A few hundred searches: on the task pool, so no team waits for a thread that is
  // off the processor.
  ForBlocks(n, kSearchBlock, [&](std::int64_t first, std::int64_t last) {
    OctreeQuery& query = ThreadQuery();
    for (std::int64_t i = first; i < last; ++i) {
      // Each index belongs to one task, which writes only this entry, so no lock is needed.
      IcpCorrespondence& c = correspondences[i];
      Apply(transform, *c.source, c.position);
      Point* t = Nearest(target, c.position[0], c.position[1], c.position[2], radius, query);
      if (t) {
        c.target = t;
        // The normal is read as an array of three starting at nx, so the normal's components must
        // stay adjacent in Point.
        c.targetNormal = &t->nx;
        c.residual = PlaneResidual(c.position, *t, c.targetNormal);
        if (mutual) {
          float back[3];
          Apply(inverse, *t, back);
          Point* s = Nearest(source, back[0], back[1], back[2], radius, query);
          if (s) {
            // The sampled point is replaced by the source point nearest to the target, not merely
            // compared with it. Position and residual have to be recomputed for the new pair,
            // while the mass stays that of the drawn point.
            c.source = s;
            Apply(transform, *s, c.position);
            c.residual = PlaneResidual(c.position, *t, c.targetNormal);
          } else {
            // A null target marks the entry as unpaired; the filters below drop it.
            c.target = nullptr;
            c.targetNormal = nullptr;
          }
        }
      }
      c.weight = 1.0f;
    }
  });

  std::vector<float>& residuals = residuals_;
  residuals.clear();
  for (const IcpCorrespondence& c : correspondences)
    if (c.target && c.weight != 0.0f) residuals.push_back(c.residual);
  SortDistinct(residuals);
  const auto valid = static_cast<std::int32_t>(residuals.size());

  // Scales the next draw by how many samples were lost: 200 wanted and 160 valid at a factor of 1
  // give 1.25, so the next pass draws 250. Without any valid pair the factor doubles; the limit is
  // 3.
  oversampling = valid > 0 ? (static_cast<float>(samples) / static_cast<float>(valid)) * oversampling
                           : 2.0f * oversampling;
  if (oversampling > 3.0f) oversampling = 3.0f;

  if (valid == 0) {
    correspondences.clear();
    return 0;
  }
  // The threshold comes from all valid residuals, so it has to be computed before any pair is
  // erased.
  const float threshold = Threshold(residuals, minResidualThreshold);
  std::erase_if(correspondences, [threshold](const IcpCorrespondence& c) {
    return !(c.target && c.residual <= threshold && c.weight != 0.0f);
  });
  return valid;
}

// Solves the linearised point-to-plane least squares problem for a small rotation and translation
// and applies it on top of the transform. When the pairs cannot support a solution it returns
// early and leaves the transform as it was.
void IcpRegistration::Step() {
  const std::size_t c = correspondences.size();
  if (c < 3) return;
  float m[3] = {0.0f, 0.0f, 0.0f};
  for (const IcpCorrespondence& k : correspondences)
    for (int i = 0; i < 3; ++i) m[i] += k.position[i];
  const float inverseCount = 1.0f / static_cast<float>(c);
  for (float& v : m) v *= inverseCount;
  float spread = 0.0f;
  for (const IcpCorrespondence& k : correspondences)
    for (int i = 0; i < 3; ++i) spread += (k.position[i] - m[i]) * (k.position[i] - m[i]);
  spread *= inverseCount;
  // The spread is the mean squared distance from the centroid; below 1e-6 the points practically
  // coincide, and the scale would blow up.
  if (std::fabs(spread) < 1e-6f) return;
  const float scale = 1.0f / std::sqrt(spread);

  std::array<float, 36> a{};
  std::array<float, 6> b{};
  for (const IcpCorrespondence& k : correspondences) {
    const float* n = k.targetNormal;
    // Centred and scaled to a root mean square distance of 1, which brings the rotation and
    // translation terms to a similar size and makes the eigenvalue cut below meaningful.
    const float p[3] = {(k.position[0] - m[0]) * scale, (k.position[1] - m[1]) * scale,
                        (k.position[2] - m[2]) * scale};
    // The derivative of the plane distance: p x n for the rotation, n for the translation.
    const float j[6] = {p[1] * n[2] - p[2] * n[1], p[2] * n[0] - p[0] * n[2], p[0] * n[1] - p[1] * n[0],
                        n[0], n[1], n[2]};
    const float r = scale * ((k.target->x - k.position[0]) * n[0] + (k.target->y - k.position[1]) * n[1] +
                             (k.target->z - k.position[2]) * n[2]);
    for (int row = 0; row < 6; ++row) {
      for (int col = 0; col < 6; ++col) a[static_cast<std::size_t>(row * 6 + col)] += j[row] * j[col];
      b[static_cast<std::size_t>(row)] += r * j[row];
    }
  }

  std::array<double, 36> ad;
  for (std::size_t i = 0; i < 36; ++i) ad[i] = a[i];
  std::array<double, 6> values;
  std::array<double, 36> vectors;
  SymmetricEigen6(ad, values, vectors);
  for (double v : values)
    if (std::isnan(v)) return;
  float inverse[6];
  // Relies on SymmetricEigen6 returning the eigenvalues in ascending order.
  const auto largest = static_cast<float>(values[5]);
  for (int i = 0; i < 6; ++i) {
    const auto v = static_cast<float>(values[static_cast<std::size_t>(i)]);
    // Directions the pairs hardly constrain get no correction instead of a huge one. On a flat
    // surface, sliding along it has an eigenvalue near 0. With a largest value of 200, 1.5 is
    // dropped and 4 becomes 0.25.
    inverse[i] = v >= 0.01f * largest ? 1.0f / v : 0.0f;
  }
  // x = V diag(inverse) V^T b
  float projected[6];
  for (int i = 0; i < 6; ++i) {
    float s = 0.0f;
    for (int row = 0; row < 6; ++row)
      s += static_cast<float>(vectors[static_cast<std::size_t>(row * 6 + i)]) * b[static_cast<std::size_t>(row)];
    projected[i] = s * inverse[i];
  }
  float x[6];
  for (int row = 0; row < 6; ++row) {
    float s = 0.0f;
    for (int i = 0; i < 6; ++i) s += static_cast<float>(vectors[static_cast<std::size_t>(row * 6 + i)]) * projected[i];
    x[row] = s;
  }

  // The three rotation unknowns are taken as sines; clamping keeps the square roots below real. A
  // sine of 0.6 gives a cosine of 0.8.
  const float sa = std::clamp(x[0], -1.0f, 1.0f), sb = std::clamp(x[1], -1.0f, 1.0f),
              sg = std::clamp(x[2], -1.0f, 1.0f);
  const float ca = std::sqrt(1.0f - sa * sa), cb = std::sqrt(1.0f - sb * sb), cg = std::sqrt(1.0f - sg * sg);
  const float r[9] = {cb * cg,
                      -cb * sg,
                      sb,
                      sa * sb * cg + ca * sg,
                      ca * cg - sa * sb * sg,
                      -sa * cb,
                      sa * sg - ca * sb * cg,
                      ca * sb * sg + sa * cg,
                      ca * cb};
  Matrix4x4 d;
  for (int row = 0; row < 3; ++row) {
    float rm = 0.0f;
    for (int col = 0; col < 3; ++col) {
      d(row, col) = r[row * 3 + col];
      rm += r[row * 3 + col] * m[col];
    }
    // Undoes the normalisation: the rotation is about the centroid m, hence m - R m, and the shift
    // is divided by the scale. With a spread of 4 the scale is 0.5, so a solved 0.1 means a shift
    // of 0.2.
    d(row, 3) = x[3 + row] / scale + m[row] - rm;
  }
  // Written as a negation so that a NaN determinant also ends here, before it can reach the
  // transform.
  if (!(std::fabs(d.Determinant() - 1.0f) < 0.01f)) return;
  // The positions were already transformed, so the correction goes after the old transform.
  d.Multiply(transform);
  transform = d;
}

// Recomputes each position from the current transform instead of using the stored one, so calling
// it before and after Step compares the same pairs. An empty list gives 0, the same as a perfect
// fit, so callers must check for pairs separately.
float IcpRegistration::MeanSquaredError() const {
  const auto n = static_cast<std::int64_t>(correspondences.size());
  float residualSum = 0.0f, weightSum = 0.0f;
  // In order on one thread: the sums are the same from run to run, which a team's
  // reduction (partial sums added as threads finish) does not give.
  for (std::int64_t i = 0; i < n; ++i) {
    const IcpCorrespondence& c = correspondences[i];
    if (!c.target || !c.targetNormal) continue;
    float position[3];
    Apply(transform, *c.source, position);
    const float r = ((position[0] - c.target->x) * c.targetNormal[0] + (position[1] - c.target->y) * c.targetNormal[1] +
                     (position[2] - c.target->z) * c.targetNormal[2]) *
                    c.weight;
    residualSum += r * r;
    weightSum += c.weight * c.weight;
  }
  return weightSum > 0.0f ? residualSum / weightSum : 0.0f;
}

// Runs up to `iterations` rounds of search and step. False means that a search found too few valid
// pairs; stopping early because of convergence counts as success.
bool IcpRegistration::RunStage(std::int32_t samples, int iterations, bool check, internal::SamplerBase& sampler,
                               PtCloud& source, PtCloud& target, float& oversampling, bool mutual) {
  // A factor below 1 left by the previous stage would start this one with too few samples.
  oversampling = std::max(oversampling, 1.0f);
  for (int it = 0; it < iterations; ++it) {
    const std::int32_t n = FindCorrespondences(sampler, source, target, samples, oversampling, mutual);
    if (static_cast<float>(n) < static_cast<float>(samples) * minValidFraction) return false;
    if (check) {
      const float e0 = MeanSquaredError();
      Step();
      const float e1 = MeanSquaredError();
      // Stops once the gain is under 1% of the new error: going from 1.0 to 0.995 gains 0.005,
      // less than 0.00995. An error that grew stops it too, and the step taken is kept.
      if (e1 * 0.01f > e0 - e1) return true;
    } else {
      Step();
    }
  }
  return true;
}

// result.pose is the starting guess on entry and the refined pose on success. On failure the
// result is untouched, although the member transform may have moved.
bool IcpRegistration::Register(PtCloud& source, PtCloud& target, IcpResult& result, bool fast, bool mutual) {
  // An empty target matches nothing: answering a perfect match would let a view
  // without points win a frame.
  if (target.GetPointCount() == 0) return false;
  if (source.GetPointCount() == 0) return false;
  transform = result.pose;
  passes_.clear();
  BuildSamplingTable(source, table_);
  internal::SamplerCdf sampler(table_);
  float oversampling = 1.0f;
  // Many cheap rounds with few samples come first, while the pose is still rough; later stages use
  // more samples and fewer rounds. In fast mode the second stage has no iterations and passes at
  // once, and the last is skipped.
  if (!RunStage(100, 8, false, sampler, source, target, oversampling, mutual)) return false;
  if (!RunStage(200, fast ? 0 : 4, true, sampler, source, target, oversampling, mutual)) return false;
  if (!RunStage(400, 2, true, sampler, source, target, oversampling, mutual)) return false;
  oversampling = std::max(oversampling, 1.0f);
  if (!fast && !RunStage(800, 1, false, sampler, source, target, oversampling, mutual)) return false;

  result.pose = transform;
  float kept = 0.0f;
  // The share of inverse mass that survived the last search: drawn masses 1, 2, 2 sum to 2, and
  // keeping the 1 and one 2 gives 1.5 / 2 = 0.75.
  for (const IcpCorrespondence& c : correspondences)
    if (c.mass > 0.0f) kept += 1.0f / c.mass;
  result.inlierRatio = sampledInverseMass > 0.0f ? kept / sampledInverseMass : 0.0f;
  result.meanSquaredError = MeanSquaredError();
  return true;
}

// A single search at the given pose, without a step. It overwrites the member transform, and `out`
// is empty when either cloud is empty or nothing pairs.
void IcpRegistration::CollectCorrespondences(PtCloud& source, PtCloud& target, const Matrix4x4& t,
                                             std::int32_t sampleCount, std::vector<IcpCorrespondence>& out,
                                             bool mutual) {
  out.clear();
  if (target.GetPointCount() == 0 || source.GetPointCount() == 0) return;
  transform = t;
  BuildSamplingTable(source, table_);
  internal::SamplerCdf sampler(table_);
  float oversampling = 1.0f;
  FindCorrespondences(sampler, source, target, sampleCount, oversampling, mutual);
  out = correspondences;
}

// Removes source points whose mutual match lies too far from the target surface. Points without a
// match are kept, as nothing is known about their error.
void IcpRegistration::CullOutliers(PtCloud& source, PtCloud& target, const Matrix4x4& t) {
  if (source.GetPointCount() == 0) return;
  Matrix4x4 inverse = t;
  inverse.Invert();
  const std::vector<Point*> listed = source.GetPoints();
  const float radius = maxCorrespondenceDistance;
  std::vector<float> residual(listed.size(), 0.0f);
  std::vector<char> paired(listed.size(), 0);
  OctreeQuery query;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    float position[3];
    Apply(t, *listed[i], position);
    Point* tp = Nearest(target, position[0], position[1], position[2], radius, query);
    if (!tp) continue;
    float back[3];
    Apply(inverse, *tp, back);
    Point* sp = Nearest(source, back[0], back[1], back[2], radius, query);
    if (!sp) continue;
    Apply(t, *sp, position);
    // Stored under the listed point's index even when the way back ended at another source point.
    residual[i] = PlaneResidual(position, *tp, &tp->nx);
    paired[i] = 1;
  }
  std::vector<float> distinct;
  for (std::size_t i = 0; i < listed.size(); ++i)
    if (paired[i]) distinct.push_back(residual[i]);
  SortDistinct(distinct);
  if (distinct.empty()) return;
  const float threshold = Threshold(distinct, minResidualThreshold);
  // Removal waits until every search is done, since each one may look up any source point.
  for (std::size_t i = 0; i < listed.size(); ++i)
    if (paired[i] && residual[i] >= threshold) source.Remove(listed[i]);
}

// The transform and the optional outputs are written only on success; a caller that does not need
// a figure passes null.
bool RegisterPointClouds(IcpRegistration& registration, PtCloud& source, PtCloud& target, Matrix4x4& transform,
                         bool fast, bool mutual, float* inlierRatio, float* meanSquaredError) {
  IcpResult result;
  result.pose = transform;
  if (!registration.Register(source, target, result, fast, mutual)) return false;
  transform = result.pose;
  if (inlierRatio) *inlierRatio = result.inlierRatio;
  if (meanSquaredError) *meanSquaredError = result.meanSquaredError;
  return true;
}

}  // namespace quarra

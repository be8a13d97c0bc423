#include "engine/registration/graph/AllViewsOptimize.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/geometry/MatrixDecomposition.h"
#include "engine/core/geometry/PoseAverage.h"
#include "engine/core/util/Log.h"

namespace quarra {
namespace {

// Measured on a busy 15-core machine: 300 views took 268 ms serial and 15 s with a
// team of 8 that met 801 times (each meeting waits for the slowest, descheduled thread).
constexpr int kViewsPerThread = 512;

}  // namespace

const std::int32_t* FindAnchorView(const ViewTable& views) {
  for (const auto& [index, entry] : views)
    if (entry.poseLocked) return &index;
  return views.empty() ? nullptr : &views.begin()->first;
}

float AllViewsOptimize::AnnealingBound(std::int32_t c) const {
  if (c < 0) return 0.0f;
  if (c > iterationCount) return 1.0f;
  const float fraction = static_cast<float>(c) / static_cast<float>(iterationCount);
  return std::exp(std::log(1e-5f) * (1.0f - fraction));
}

bool AllViewsOptimize::OptimizeView(ViewMatchGraph& graph, const ViewPoseMap& poses, const ViewTable& views,
                                    std::int32_t v, std::int32_t c, std::int32_t validCount,
                                    Matrix4x4& result) const {
  const auto self = poses.find(v);
  if (self == poses.end()) return false;
  const Matrix4x4& P = self->second;
  Matrix4x4 inverseP = P;
  inverseP.Invert();

  struct Candidate {
    Matrix4x4 pose;
    float rmsError;
    float score;
  };
  std::vector<Candidate> candidates;
  if (const ViewMatchGraph::EdgeMap* node = graph.FindNode(v)) {
    for (const auto& [n, r] : *node) {
      if (r.inlierCount == 0) continue;
      const auto other = poses.find(n);
      if (other == poses.end()) continue;
      Matrix4x4 implied = other->second;
      implied.Multiply(r.pose);
      Matrix4x4 relative = implied;
      relative.Multiply(inverseP);
      candidates.push_back({implied, r.rmsError, MotionScore(relative, 5.0f, 0.2f)});
    }
  }
  float best = 0.0f;
  for (std::size_t k = 0; k < candidates.size(); ++k)
    if (k == 0 || candidates[k].score < best) best = candidates[k].score;
  const float threshold = std::max(std::max(best, AnnealingBound(c)), minThreshold);
  result = P;

  const auto view = views.find(v);
  const float frames = view != views.end() ? static_cast<float>(view->second.frameCount) : 0.0f;
  PoseAverage average;
  bool ok = true;
  for (const Candidate& k : candidates) {
    if (k.score > threshold) continue;
    const float g = k.rmsError > 0.0f ? std::exp(-2.3f * k.rmsError / parameters->maxDistance) : 0.0f;
    const float i = c < 500 ? std::exp(-0.5f * static_cast<float>(parameters->maxNbPointCloudMerged) / frames) : 0.0f;
    const float j = c < 200 ? std::exp(-0.5f * 20.0f / static_cast<float>(validCount)) : 0.0f;
    ok = average.Add(&k.pose, g + i + j) && ok;
  }
  Matrix4x4 mean;
  ok = average.Get(&mean) && ok;
  if (!ok) return false;
  MatrixDecompositionRigid rigid;
  if (!rigid.Decompose(&mean) || !rigid.Compose(&result)) return false;
  return true;
}

void AllViewsOptimize::Optimize(ViewPoseMap& poses, const ViewTable& views, ViewMatchGraph& graph, bool serial) {
  std::vector<std::int32_t> listed;
  for (const auto& [index, entry] : views)
    if (!entry.poseLocked) listed.push_back(index);
  if (listed.empty()) return;
  std::vector<std::int32_t> validCount(listed.size(), 0);
  for (std::size_t k = 0; k < listed.size(); ++k)
    if (const ViewMatchGraph::EdgeMap* node = graph.FindNode(listed[k]))
      for (const auto& [n, r] : *node) validCount[k] += r.inlierCount != 0;
  std::vector<Matrix4x4> results(listed.size());
  const int count = static_cast<int>(listed.size());
  // A view's step takes about a microsecond, far less than a team of threads takes to
  // meet at the end of an iteration on a busy machine: a team only for catalogs large
  // enough to give every thread hundreds of views.
  const int team = std::min(omp_get_max_threads(), count / kViewsPerThread);
  for (std::int32_t c = iterationCount; c >= 0; --c) {
    auto step = [&](int k) {
      if (!OptimizeView(graph, poses, views, listed[k], c, validCount[k], results[k]))
        QLOG_ERROR("AllViewsOptimize: failed to optimize view id: {}", listed[k]);
    };
    if (serial || team < 2) {
      for (int k = 0; k < count; ++k) step(k);
    } else {
      // Each position writes only its own result: serial and parallel runs agree exactly.
#pragma omp parallel for schedule(static) num_threads(team)
      for (int k = 0; k < count; ++k) step(k);
    }
    // A listed view without a pose entry stays without one.
    for (int k = 0; k < count; ++k) {
      const auto it = poses.find(listed[k]);
      if (it != poses.end()) it->second = results[k];
    }
  }
}

}  // namespace quarra

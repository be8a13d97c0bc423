#pragma once
// Point-to-plane ICP between two point clouds: the source moves onto the target, whose
// normals give the planes. Samples are drawn by weight, paired with their nearest
// target points, cut by a robust residual threshold and used in a linearised
// least-squares step that leaves ill-conditioned directions alone. Samples per pass
// grow from 100 to 800.
//
// An object serves one registration after another and keeps its buffers between them,
// so that a registration per frame allocates nothing once they have grown. No lock:
// the clouds must not change during a call. The correspondence search runs on the
// task pool (engine/core/util/TaskPool.h).
#include <cstdint>
#include <vector>

#include "engine/core/geometry/Matrix4x4.h"
#include "engine/core/cloud/PtCloud.h"
#include "engine/registration/icp/SamplerCdf.h"

namespace quarra {

struct IcpCorrespondence {
  Point* source = nullptr;          // sampled point, or its mutual replacement
  Point* target = nullptr;          // nearest target point
  const float* targetNormal = nullptr;
  float position[3] = {0.0f, 0.0f, 0.0f};  // the transform applied to the source point
  float weight = 1.0f;
  float residual = 0.0f;  // squared point-to-plane distance
  float mass = 0.0f;      // the sample's share of the source weight
};

struct IcpResult {
  Matrix4x4 pose;  // in: start transform; out: refined, source to target
  float inlierRatio = 0.0f;
  float meanSquaredError = 0.0f;
};

class IcpRegistration {
 public:
  float maxCorrespondenceDistance = 300.0f;
  float minResidualThreshold = 0.0f;
  float minValidFraction = 0.1f;
  Matrix4x4 transform;
  std::vector<IcpCorrespondence> correspondences;
  float sampledInverseMass = 0.0f;

  // False, result unchanged, for an empty source or target or when a pass finds too
  // few valid correspondences. Fast mode skips the 200- and 800-sample passes.
  bool Register(PtCloud& source, PtCloud& target, IcpResult& result, bool fast, bool mutual);
  // One filtered correspondence pass of `sampleCount` samples under `t`, no step.
  void CollectCorrespondences(PtCloud& source, PtCloud& target, const Matrix4x4& t, std::int32_t sampleCount,
                              std::vector<IcpCorrespondence>& out, bool mutual);
  // Removes the source points whose residual under `t` reaches the robust threshold.
  void CullOutliers(PtCloud& source, PtCloud& target, const Matrix4x4& t);

  // The sample counts of the passes run since the last Register began, in order.
  const std::vector<std::int32_t>& PassSampleCounts() const { return passes_; }

  std::int32_t FindCorrespondences(internal::SamplerBase& sampler, PtCloud& source, PtCloud& target,
                                   std::int32_t samples, float& oversampling, bool mutual);
  void Step();
  float MeanSquaredError() const;
  bool RunStage(std::int32_t samples, int iterations, bool check, internal::SamplerBase& sampler,
                PtCloud& source, PtCloud& target, float& oversampling, bool mutual);

 private:
  std::vector<std::int32_t> passes_;
  // The draw of each pass, the sampling table and the residuals of a pass, kept so
  // that later passes and registrations reuse their storage.
  SampleList drawn_;
  SamplingTable table_;
  std::vector<float> residuals_;
};

// Register with the pose alone: `transform` in as the start, out refined on success
// (left as it was on failure); the two figures are written when asked for.
bool RegisterPointClouds(IcpRegistration& registration, PtCloud& source, PtCloud& target, Matrix4x4& transform,
                         bool fast, bool mutual, float* inlierRatio = nullptr, float* meanSquaredError = nullptr);

}  // namespace quarra

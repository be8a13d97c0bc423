#pragma once
// The steps of coarse registration between two feature clouds (FeatureCloud::Match):
// the rigid transform of three paired features and the consensus score of a
// candidate transform.
#include <cstdint>
#include <vector>

#include "engine/core/geometry/Matrix4x4.h"
#include "engine/registration/features/FeatureFPFH.h"

namespace quarra {

struct FeaturePair {
  FeatureFPFH* source = nullptr;
  FeatureFPFH* target = nullptr;
};

// The smallest n whose n(n-1)(n-2)/6 triples reach `ransacIterations`, within [15, 21]:
// up to that many pairs the consensus enumerates every triple.
std::int32_t ExhaustiveLimitFor(std::int32_t ransacIterations);

// Least-squares rigid transform of three pairs' positions. False when two source
// positions lie closer than 2 or the result is not a rotation within 0.01.
bool EstimateRigidTransform(const FeaturePair& p1, const FeaturePair& p2, const FeaturePair& p3,
                            Matrix4x4& transform);

// Pairs that `transform` brings closer than `inlierThreshold` with normals within 60 degrees.
std::int32_t CountInliers(const std::vector<FeaturePair>& pairs, const Matrix4x4& transform,
                          float inlierThreshold);

}  // namespace quarra

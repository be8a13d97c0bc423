#pragma once
// Texture coordinates from a textured (simplified) mesh to the full mesh it was made
// from: each target vertex takes the coordinate of its projection onto a face of the
// nearest compatible source vertex. Problems are per vertex and reported on standard
// output; the transfer always finishes.
#include <cstdint>

#include "engine/core/cloud/KDtree.h"
#include "engine/core/mesh/Mesh.h"

namespace quarra {

// Accepts a source vertex when its normal's dot product with the target vertex's
// normal is strictly greater than `minimumDot`. Both meshes must have normals.
struct CompatFunc : KDtree::CompatFunc {
  CompatFunc(const Mesh* target, const Mesh* source, std::int32_t targetVertex, float minimumDot)
      : target(target), source(source), targetVertex(targetVertex), minimumDot(minimumDot) {}
  bool operator()(const float* point) const override;

  const Mesh* target;
  const Mesh* source;
  std::int32_t targetVertex;
  float minimumDot;
};

// d = alpha e1 + beta e2 + gamma n by Cramer's rule; false when the determinant is 0.
bool LinearCombination(const double d[3], const double e1[3], const double e2[3], const double n[3], double& alpha,
                       double& beta, double& gamma);

// Squared search radius around a target vertex.
inline constexpr float kTransferSearchRadius2 = 1000.0f;

// Writes the target's texture coordinates (created as 1.0 where missing) and its
// texture file name; recomputes both meshes' vertex normals.
void TransferUV(Mesh& source, Mesh& target);

}  // namespace quarra

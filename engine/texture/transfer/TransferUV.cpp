/*
 * Gives each target vertex a texture coordinate from the source mesh by way of its nearest source
 * vertex. The offset from that vertex is split along the edges and normal of each incident source
 * face, and the coordinate is interpolated in the accepted face with the smallest normal
 * component. Where no face accepts the offset, the nearest vertex's own coordinate is used. Vertex
 * normals of both meshes must exist before the search, because its filter compares them.
 */
#include "engine/texture/transfer/TransferUV.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "engine/core/mesh/MeshPostProcessingPool.h"

namespace quarra {

// The vertex index comes from pointer arithmetic, so point must lie inside the source's own vertex
// array; a pointer into a copy would give a meaningless index.
bool CompatFunc::operator()(const float* point) const {
  const std::ptrdiff_t s = (point - source->GetVertices()) / 3;
  const float* a = source->GetNormals() + 3 * s;
  const float* b = target->GetNormals() + 3 * static_cast<std::ptrdiff_t>(targetVertex);
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] > minimumDot;
}

// Solves d = alpha * e1 + beta * e2 + gamma * n by Cramer's rule. On a zero determinant it returns
// false and leaves the three outputs as they were.
bool LinearCombination(const double d[3], const double e1[3], const double e2[3], const double n[3], double& alpha,
                       double& beta, double& gamma) {
  // Columns e1, e2, n; det = e1 . (e2 x n), and each unknown replaces its column by d.
  auto det3 = [](const double a[3], const double b[3], const double c[3]) {
    return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
           a[2] * (b[0] * c[1] - b[1] * c[0]);
  };
  const double det = det3(e1, e2, n);
  if (det == 0.0) return false;
  alpha = det3(d, e2, n) / det;
  beta = det3(e1, d, n) / det;
  gamma = det3(e1, e2, d) / det;
  return true;
}

void TransferUV(Mesh& source, Mesh& target) {
  if (source.GetVertexCount() <= 0 || target.GetVertexCount() <= 0) return;
  const float* sourceUV = source.EnsureTextureCoordinates();
  if (!sourceUV) {
    std::fputs("Error,input mesh not contain UV.\n", stdout);
    return;
  }
  source.ComputeNormals();
  target.ComputeNormals();
  if (!source.GetNormals() || !target.GetNormals()) return;

  const std::int32_t sourceFaces = source.GetFaceCount();
  const std::int32_t sourceVertices = source.GetVertexCount();
  const float* sv = source.GetVertices();
  const std::int32_t* sf = source.GetFaces();
  // Skipped and zero-area faces keep a zero normal, which makes the determinant in
  // LinearCombination zero, so such a face never supplies a coordinate.
  std::vector<double> faceNormals(3 * static_cast<std::size_t>(std::max(sourceFaces, 0)), 0.0);
  for (std::int32_t t = 0; t < sourceFaces; ++t) {
    const std::int32_t* c = sf + 3 * static_cast<std::size_t>(t);
    if (c[0] < 0 || c[1] < 0 || c[2] < 0 || c[0] >= sourceVertices || c[1] >= sourceVertices ||
        c[2] >= sourceVertices)
      continue;
    const float* p0 = sv + 3 * static_cast<std::size_t>(c[0]);
    const float* p1 = sv + 3 * static_cast<std::size_t>(c[1]);
    const float* p2 = sv + 3 * static_cast<std::size_t>(c[2]);
    const double e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const double e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    double* n = faceNormals.data() + 3 * static_cast<std::size_t>(t);
    n[0] = e1[1] * e2[2] - e1[2] * e2[1];
    n[1] = e1[2] * e2[0] - e1[0] * e2[2];
    n[2] = e1[0] * e2[1] - e1[1] * e2[0];
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length > 0.0)
      for (int k = 0; k < 3; ++k) n[k] /= length;
  }

  target.SetTextureFile(source.GetTextureFile());
  float* targetUV = target.EnsureTextureCoordinates();
  if (!targetUV) return;

  KDtree tree;
  tree.Build(sv, sourceVertices);
  MeshPostProcessingPool pool(&source);
  const ConnectionLists* incident = pool.GetTrConnections();

  const float* tv = target.GetVertices();
  std::vector<std::pair<double, std::int32_t>> listed;
  for (std::int32_t i = 0; i < target.GetVertexCount(); ++i) {
    const float* p = tv + 3 * static_cast<std::size_t>(i);
    const float* found = nullptr;
    // The normal filter is loosened step by step. For unit normals 0.5 means less than 60 degrees
    // apart, 0 less than 90, and -2 lets any direction through, since their dot product is never
    // below -1. Trying the strict limit first keeps a vertex from taking its coordinate from the
    // opposite side of a thin wall while a better match is in reach.
    for (const float minimumDot : {0.5f, 0.0f, -2.0f}) {
      const CompatFunc accept(&target, &source, i, minimumDot);
      found = tree.SearchNearest(p, kTransferSearchRadius2, &accept);
      if (found) break;
    }
    // A vertex without a match keeps what its slot in targetUV already held.
    if (!found) {
      std::printf("id=%d on origin mesh not found closest point on QEM mesh\n", i);
      continue;
    }
    const std::int32_t s = static_cast<std::int32_t>((found - sv) / 3);
    float* uv = targetUV + 2 * static_cast<std::size_t>(i);
    const float* uvS = sourceUV + 2 * static_cast<std::size_t>(s);
    if (p[0] == found[0] && p[1] == found[1] && p[2] == found[2]) {
      uv[0] = uvS[0];
      uv[1] = uvS[1];
      continue;
    }
    const double d[3] = {static_cast<double>(p[0]) - found[0], static_cast<double>(p[1]) - found[1],
                         static_cast<double>(p[2]) - found[2]};
    listed.clear();
    if (incident)
      for (const std::int32_t t : (*incident)[s]) {
        const double* n = faceNormals.data() + 3 * static_cast<std::size_t>(t);
        listed.emplace_back(std::fabs(d[0] * n[0] + d[1] * n[1] + d[2] * n[2]), t);
      }
    // Nearest face plane first. The sort is stable and the test against best is strict, so among
    // equal distances the face listed first wins.
    std::stable_sort(listed.begin(), listed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    double best = 1e8;
    bool given = false;
    for (const auto& [key, t] : listed) {
      const std::int32_t* c = sf + 3 * static_cast<std::size_t>(t);
      int at = -1;
      for (int k = 0; k < 3; ++k)
        if (c[k] == s) {
          at = k;
          break;
        }
      if (at < 0) {
        std::fputs("index_of_v_in_face error. V is not belong to the Face\n", stdout);
        continue;
      }
      // Rotates the corners so that a is the nearest vertex s, the origin d is measured from, and
      // keeps the winding. With corners 7, 4, 9 and s = 4, at is 1 and a, b, cc become 4, 9, 7.
      const std::int32_t a = c[at], b = c[(at + 1) % 3], cc = c[(at + 2) % 3];
      const float* pa = sv + 3 * static_cast<std::size_t>(a);
      const float* pb = sv + 3 * static_cast<std::size_t>(b);
      const float* pc = sv + 3 * static_cast<std::size_t>(cc);
      const double e1[3] = {static_cast<double>(pb[0]) - pa[0], static_cast<double>(pb[1]) - pa[1],
                            static_cast<double>(pb[2]) - pa[2]};
      const double e2[3] = {static_cast<double>(pc[0]) - pa[0], static_cast<double>(pc[1]) - pa[1],
                            static_cast<double>(pc[2]) - pa[2]};
      double alpha = 0, beta = 0, gamma = 0;
      if (!LinearCombination(d, e1, e2, faceNormals.data() + 3 * static_cast<std::size_t>(t), alpha, beta,
                             gamma)) {
        std::fputs("LinearCombination failed\n", stdout);
        continue;
      }
      // Only each coefficient is limited, not their sum: the coordinate may come from
      // the face's parallelogram beyond the triangle.
      if (gamma * gamma < best && alpha >= 0.0 && alpha <= 1.0 && beta >= 0.0 && beta <= 1.0) {
        const float* ua = sourceUV + 2 * static_cast<std::size_t>(a);
        const float* ub = sourceUV + 2 * static_cast<std::size_t>(b);
        const float* uc = sourceUV + 2 * static_cast<std::size_t>(cc);
        // With alpha 0.25, beta 0.5 and corner values 0.2, 0.6 and 0.4, the result is 0.2 + 0.1 +
        // 0.1 = 0.4.
        for (int k = 0; k < 2; ++k)
          uv[k] = static_cast<float>(ua[k] + alpha * (ub[k] - ua[k]) + beta * (uc[k] - ua[k]));
        best = gamma * gamma;
        given = true;
      }
    }
    // Reached when the offset falls outside every incident face, as it can beyond an open border,
    // or when there are no usable faces.
    if (!given) {
      uv[0] = uvS[0];
      uv[1] = uvS[1];
    }
  }
  std::fflush(stdout);
}

}  // namespace quarra

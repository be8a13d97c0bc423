/*
 * Builds repeatable input for registration tests and measures how far two poses differ. BumpyField
 * and SampleMesh produce points with unit normals, the latter from a surface such as LumpyShell;
 * Motion and Moved then place a copy at a known pose. The fill functions load the points into a
 * cloud, and AngleBetween and TranslationBetween compare a pose with the expected one. Random
 * numbers come from generators with given seeds, so equal arguments repeat the same data.
 */
#include "engine/registration/tests/support/FeatureFixtures.h"

#include <cmath>
#include <algorithm>
#include <random>

namespace quarra::testing {

std::unique_ptr<SingleView> NewTestView(const Matrix4x4& pose) {
  auto view = std::make_unique<SingleView>(PtCloudParameters{0.05f, 5}, GradeParameters(1), CreatePointPool());
  view->SetPose(pose);
  return view;
}

// Grade 2 is the finest: its radius, spacings and inlier threshold are 0.75 times those of the
// others, for example 0.75 * 1.732 = 1.299. Grade 0 differs from grade 1 by a looser feature
// distance and fewer iterations. Any other value is treated as grade 1.
FeatureCloudParameters GradeParameters(int grade) {
  FeatureCloudParameters p;
  p.featuresIni = 512;
  if (grade == 2) {
    p.featureRadius = 1.5f;
    p.pointSpacing = 0.225f;
    p.featureSpacing = 0.75f;
    p.maxFeatureDist = 0.01f;
    p.ransacIterations = 800;
    p.ransacInlierThreshold = 1.299f;
  } else {
    p.featureRadius = 2.0f;
    p.pointSpacing = 0.3f;
    p.featureSpacing = 1.0f;
    p.maxFeatureDist = grade == 0 ? 0.02f : 0.015f;
    p.ransacIterations = grade == 0 ? 300 : 800;
    p.ransacInlierThreshold = 1.732f;
  }
  return p;
}

namespace {

// Waves of unrelated frequencies and directions plus a slight curve keep patches of the field from
// looking alike, which would make a match ambiguous.
float Height(float x, float y) {
  return 1.2f * std::sin(0.9f * x + 0.4f) * std::cos(0.7f * y - 0.2f) + 0.5f * std::sin(1.7f * y + 0.6f * x) +
         0.3f * std::cos(2.3f * x - 1.1f * y + 0.5f) + 0.02f * x * x - 0.015f * x * y + 0.03f * y;
}

// The vector must not have zero length.
void Normalise(float& x, float& y, float& z) {
  const float l = std::sqrt(x * x + y * y + z * z);
  x /= l;
  y /= l;
  z /= l;
}

}  // namespace

std::vector<Point> BumpyField(float half, float step, float jitter) {
  std::vector<Point> out;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> offset(-jitter, jitter);
  // There are n + 1 points per side: half 5 and step 0.5 give n = 20 and 441 points.
  const int n = static_cast<int>(2 * half / step);
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= n; ++j) {
      // With zero jitter the generator is not used and the points form an exact grid.
      const float x = -half + i * step + (jitter > 0 ? offset(rng) : 0.0f);
      const float y = -half + j * step + (jitter > 0 ? offset(rng) : 0.0f);
      const float h = 1e-3f;
      // Central differences give the slopes, and (-dh/dx, -dh/dy, 1) is perpendicular to the
      // surface and points up. With z = 1 the length cannot be zero.
      float nx = -(Height(x + h, y) - Height(x - h, y)) / (2 * h);
      float ny = -(Height(x, y + h) - Height(x, y - h)) / (2 * h);
      float nz = 1.0f;
      Normalise(nx, ny, nz);
      out.emplace_back(x, y, Height(x, y), nx, ny, nz);
    }
  return out;
}

Mesh LumpyShell(int rings, int segments) {
  std::vector<float> vertices;
  std::vector<std::int32_t> faces;
  const float pi = 3.14159265f;
  for (int r = 0; r <= rings; ++r) {
    const float theta = pi * r / rings;
    for (int s = 0; s < segments; ++s) {
      const float phi = 2 * pi * s / segments;
      // phi enters the sines and cosines only in whole multiples, so the bumps match where the
      // last segment meets the first.
      const float bump = 1.0f + 0.12f * std::sin(3 * phi + 0.5f) * std::sin(2 * theta) +
                         0.08f * std::cos(5 * theta + phi) + 0.05f * std::sin(7 * phi);
      vertices.push_back(6.0f * bump * std::sin(theta) * std::cos(phi));
      vertices.push_back(5.0f * bump * std::sin(theta) * std::sin(phi));
      vertices.push_back(4.5f * bump * std::cos(theta));
    }
  }
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      // The modulo closes each ring: with 8 segments, r = 0 and s = 7 give a = 7, b = 0, c = 15
      // and d = 8.
      const int a = r * segments + s, b = r * segments + (s + 1) % segments;
      const int c = a + segments, d = b + segments;
      faces.insert(faces.end(), {a, c, b, b, c, d});
    }
  Mesh mesh;
  mesh.SetVertices(static_cast<std::int32_t>(vertices.size() / 3), vertices.data());
  mesh.SetFaces(static_cast<std::int32_t>(faces.size() / 3), faces.data());
  return mesh;
}

// Picks faces in proportion to their area, so density does not depend on how finely a region is
// triangulated. The mesh needs at least one face with an area.
std::vector<Point> SampleMesh(const Mesh& mesh, int count, std::uint32_t seed) {
  const float* v = mesh.GetVertices();
  const std::int32_t* f = mesh.GetFaces();
  std::vector<double> cumulative;
  double total = 0.0;
  for (int t = 0; t < mesh.GetFaceCount(); ++t) {
    const float* a = v + 3 * f[3 * t];
    const float* b = v + 3 * f[3 * t + 1];
    const float* c = v + 3 * f[3 * t + 2];
    const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    total += 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Running totals turn a uniform number into a face by binary search. A face without area
    // repeats the total before it, so the search stops at the earlier face.
    cumulative.push_back(total);
  }
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> pick(0.0, total);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<Point> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const auto t = static_cast<int>(std::lower_bound(cumulative.begin(), cumulative.end(), pick(rng)) -
                                    cumulative.begin());
    // Keeps the index valid should the draw land past the last total.
    const int face = std::min(t, mesh.GetFaceCount() - 1);
    const float* a = v + 3 * f[3 * face];
    const float* b = v + 3 * f[3 * face + 1];
    const float* c = v + 3 * f[3 * face + 2];
    float r1 = unit(rng), r2 = unit(rng);
    // Two uniform numbers cover a parallelogram; folding its far half back keeps the samples
    // uniform over the triangle. For example, 0.9 and 0.6 become 0.1 and 0.4.
    if (r1 + r2 > 1) {
      r1 = 1 - r1;
      r2 = 1 - r2;
    }
    float p[3], n[3];
    const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    for (int k = 0; k < 3; ++k) p[k] = a[k] + r1 * u[k] + r2 * w[k];
    // Face normal, outward for this winding of the shell.
    n[0] = u[1] * w[2] - u[2] * w[1];
    n[1] = u[2] * w[0] - u[0] * w[2];
    n[2] = u[0] * w[1] - u[1] * w[0];
    Normalise(n[0], n[1], n[2]);
    out.emplace_back(p[0], p[1], p[2], n[0], n[1], n[2]);
  }
  return out;
}

Matrix4x4 Motion(float degrees, std::array<float, 3> axis, std::array<float, 3> translation) {
  Matrix4x4 m;
  m.Rotate(degrees, axis[0], axis[1], axis[2]);
  // The translation sits in elements 3, 7 and 11, the last column of a row-major matrix, where
  // Moved and TranslationBetween read it.
  m[3] = translation[0];
  m[7] = translation[1];
  m[11] = translation[2];
  return m;
}

std::vector<Point> Moved(const std::vector<Point>& points, const Matrix4x4& m) {
  std::vector<Point> out = points;
  for (Point& p : out) {
    // A copy is needed because p.x is overwritten before the y and z rows use it.
    const Point q = p;
    p.x = m[0] * q.x + m[1] * q.y + m[2] * q.z + m[3];
    p.y = m[4] * q.x + m[5] * q.y + m[6] * q.z + m[7];
    p.z = m[8] * q.x + m[9] * q.y + m[10] * q.z + m[11];
    // Normals are rotated but not translated. They are not rescaled either, so they stay unit
    // length only for a rigid motion.
    p.nx = m[0] * q.nx + m[1] * q.ny + m[2] * q.nz;
    p.ny = m[4] * q.nx + m[5] * q.ny + m[6] * q.nz;
    p.nz = m[8] * q.nx + m[9] * q.ny + m[10] * q.nz;
  }
  return out;
}

namespace {
Matrix4x4 Difference(const Matrix4x4& a, const Matrix4x4& b) {
  Matrix4x4 inverse = a;
  inverse.Invert();
  inverse.Multiply(b);
  return inverse;
}
}  // namespace

float AngleBetween(const Matrix4x4& a, const Matrix4x4& b) {
  const Matrix4x4 d = Difference(a, b);
  // The trace of a rotation is 1 + 2 cos(angle). Rounding can push the cosine of nearly equal
  // poses just above 1, where acos would return NaN, hence the clamp.
  const float c = std::clamp((d[0] + d[5] + d[10] - 1.0f) * 0.5f, -1.0f, 1.0f);
  return std::acos(c) * 57.29578f;
}

float TranslationBetween(const Matrix4x4& a, const Matrix4x4& b) {
  // Compares the translation columns directly, so a difference in rotation has no effect on the
  // result.
  return std::sqrt((a[3] - b[3]) * (a[3] - b[3]) + (a[7] - b[7]) * (a[7] - b[7]) + (a[11] - b[11]) * (a[11] - b[11]));
}

// Features are computed only after every point is in, since they depend on neighbours, and the
// index is built last.
void FillFeatureCloud(FeatureCloud& cloud, const std::vector<Point>& points) {
  for (const Point& p : points) cloud.Insert(p);
  cloud.ComputeFeatures();
  cloud.BuildIndex();
}

void FillCloud(PtCloud& cloud, const std::vector<Point>& points) {
  for (const Point& p : points) cloud.Insert(p);
}

}  // namespace quarra::testing
